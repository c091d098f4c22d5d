function [message, identifier] = moraquin_error (outputs, varargin)
  % Calls Moraquin with `outputs` outputs and the given inputs, expecting it to fail, and returns
  % its error message without the "Moraquin: " that Octave puts in front, and its identifier.
  message = "";
  identifier = "";
  try
    results = cell (1, outputs);
    [results{:}] = Moraquin (varargin{:});
  catch failure
    message = regexprep (failure.message, "^Moraquin: ", "");
    identifier = failure.identifier;
    return;
  end
  error ("Moraquin did not fail with %d outputs and %d inputs", outputs, numel (varargin));
end
