function [results, faces] = reference_result (data, run)
  % The reference results of a run: results.csv as single-precision values widened to double
  % (they are written with nine digits, enough to read each float back exactly) and faces.txt.
  results = double (single (dlmread (fullfile (data, "expected", run, "results.csv"), ",", 1, 0)));
  faces = dlmread (fullfile (data, "expected", run, "faces.txt"));
end
