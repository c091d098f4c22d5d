// The side panel: what was run on which mesh, the view's controls and the ranked salient vertices.
import { formatNumber } from './colour_map.js';

function element(tag, properties = {}, children = []) {
  const node = document.createElement(tag);
  Object.assign(node, properties);
  for (const child of children) node.append(child);
  return node;
}

function section(title, children) {
  return element('section', {}, [element('h2', { textContent: title }), ...children]);
}

function factTable(rows) {
  return element(
    'table',
    { className: 'facts' },
    rows.map(([name, value]) =>
      element('tr', {}, [element('th', { textContent: name }), element('td', { textContent: value })]),
    ),
  );
}

function checkbox(label, id, enabled, onChange) {
  const input = element('input', { type: 'checkbox', id, disabled: !enabled });
  input.addEventListener('change', () => onChange(input.checked));
  return element('label', { className: enabled ? '' : 'disabled' }, [input, ' ' + label]);
}

function button(label, id, onClick) {
  const node = element('button', { type: 'button', id, textContent: label });
  node.addEventListener('click', onClick);
  return node;
}

// The parameters were floats before they were doubles: seven digits say all they hold.
function parameterText(value) {
  return String(Number(value.toPrecision(7)));
}

// Fills `root` from the page's result `data` and the measures in `facts`; `actions` receives the
// reader's choices. Returns the panel's handle: highlight(rank) marks a row of the ranked list.
export function createPanel(root, data, facts, actions) {
  const hasFaces = data.faces.length > 0;
  const meshRows = [
    ['vertices', String(data.vertices)],
    ['faces', String(data.faces.length / 3)],
  ];
  if (hasFaces) meshRows.push(['isolated vertices', String(facts.isolated)]);
  meshRows.push(
    ['bounding box diagonal', formatNumber(data.bbox_diagonal)],
    ['resolution, mean', formatNumber(data.resolution_mean)],
    ['resolution, median', formatNumber(data.resolution_median)],
    ['epsilon', formatNumber(data.epsilon)],
    ['boundary zone', data.boundary.length > 0 ? `${(facts.boundaryShare * 100).toFixed(1)} %` : 'none'],
  );

  const colourChoice = element('select', { id: 'colour-choice' }, [
    element('option', { value: 'saliency', textContent: 'saliency' }),
    ...[0, 1, 2, 3, 4, 5].map((scale) =>
      element('option', {
        value: String(scale),
        textContent: `response, scale ${scale + 1}`,
        disabled: data.response_ranges.length === 0,
      }),
    ),
  ]);
  colourChoice.addEventListener('change', () => {
    actions.colour(colourChoice.value);
    linearChoice.querySelector('input').disabled = colourChoice.value !== 'saliency';
  });
  const linearChoice = checkbox('linear colour scale', 'linear-scale', true, actions.linear);

  const pictureSize = element(
    'select',
    { id: 'picture-size' },
    [1, 2, 3, 4].map((scale) => element('option', { value: String(scale), textContent: `${scale}\u00d7 the view` })),
  );
  pictureSize.value = '2';
  const whitePicture = element('input', { type: 'checkbox', id: 'picture-white' });

  const rows = [];
  let list;
  if (data.salient.length === 0) {
    list = element('p', { className: 'empty', textContent: 'No salient vertex.' });
  } else {
    const body = element('tbody');
    data.salient.forEach((vertex, rank) => {
      const row = element('tr', { title: 'Fly to this vertex' }, [
        element('td', { textContent: String(rank + 1) }),
        element('td', { textContent: String(vertex) }),
        element('td', { textContent: formatNumber(data.saliency[vertex]) }),
      ]);
      row.addEventListener('click', () => actions.salient(rank));
      rows.push(row);
      body.append(row);
    });
    const head = element('thead', {}, [
      element('tr', {}, ['#', 'vertex', 'saliency'].map((title) => element('th', { textContent: title }))),
    ]);
    list = element('table', { className: 'ranked', id: 'ranked-list' }, [head, body]);
  }

  root.append(
    element('header', {}, [
      element('h1', { textContent: 'Moraquin' }),
      element('div', { className: 'file', id: 'mesh-name', textContent: data.name }),
    ]),
    section('Mesh', [factTable(meshRows)]),
    section('View', [
      element('label', { className: 'choice' }, ['colour ', colourChoice]),
      linearChoice,
      checkbox('boundary zone', 'show-boundary', data.boundary.length > 0, actions.boundary),
      checkbox('wireframe', 'show-wireframe', hasFaces, actions.wireframe),
      checkbox('salient markers', 'show-markers', data.salient.length > 0, actions.markers),
      element('div', { className: 'buttons' }, [
        button('Reset view', 'reset-view', actions.reset),
      ]),
    ]),
    section('Picture', [
      element('label', { className: 'choice' }, ['size ', pictureSize]),
      element('label', {}, [whitePicture, ' white background']),
      element('div', { className: 'buttons' }, [
        button('Save picture', 'save-picture', () =>
          actions.save({ scale: Number(pictureSize.value), white: whitePicture.checked }),
        ),
      ]),
    ]),
    section(`Salient vertices (${data.salient.length})`, [
      ...(facts.zoneNote ? [element('p', { className: 'note', id: 'zone-note', textContent: facts.zoneNote })] : []),
      list,
    ]),
    section('Parameters', [
      factTable(data.parameters.map(([name, value]) => [name.replace(/_/g, ' '), parameterText(value)])),
    ]),
  );
  const markers = root.querySelector('#show-markers');
  markers.checked = data.salient.length > 0;

  return {
    highlight(rank) {
      rows.forEach((row, index) => row.classList.toggle('selected', index === rank));
      if (rows[rank]) rows[rank].scrollIntoView({ block: 'nearest' });
    },
  };
}
