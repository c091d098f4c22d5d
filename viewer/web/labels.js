// The salient vertices on the screen: a disc of one size for each, and its rank beside it where
// the rank fits. Labels are placed strongest first, each at the first of eight spots around its
// disc (the one facing away from the middle of the mesh first, so that labels along the outline
// lie over the background) that stays inside the canvas and clear of the colour bar, of every
// visible disc and of the labels already placed; a rank with no such spot is left out.

export const MARKER_RADIUS = 5.5;
const MARKER_COLOUR = '#ff3b5c';
const FONT = 'bold 13px system-ui, sans-serif';
const LABEL_HEIGHT = 16;
const LABEL_PADDING = 3;
const GAP = 2;
const EDGE = 2;

let measuringContext = null;
const widths = new Map();

function textWidth(text) {
  if (!widths.has(text)) {
    measuringContext = measuringContext || document.createElement('canvas').getContext('2d');
    measuringContext.font = FONT;
    widths.set(text, Math.ceil(measuringContext.measureText(text).width));
  }
  return widths.get(text);
}

function overlaps(a, b) {
  return a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
}

// The eight spots around a disc at (x, y), as [direction x, direction y, rect].
function spots(x, y, width, height) {
  const near = MARKER_RADIUS + GAP;
  const corner = MARKER_RADIUS * Math.SQRT1_2 + GAP;
  const s = Math.SQRT1_2;
  return [
    [1, 0, [x + near, y - height / 2, x + near + width, y + height / 2]],
    [-1, 0, [x - near - width, y - height / 2, x - near, y + height / 2]],
    [0, -1, [x - width / 2, y - near - height, x + width / 2, y - near]],
    [0, 1, [x - width / 2, y + near, x + width / 2, y + near + height]],
    [s, -s, [x + corner, y - corner - height, x + corner + width, y - corner]],
    [s, s, [x + corner, y + corner, x + corner + width, y + corner + height]],
    [-s, -s, [x - corner - width, y - corner - height, x - corner, y - corner]],
    [-s, s, [x - corner - width, y + corner, x - corner, y + corner + height]],
  ];
}

// `markers`: { rank, at: [x, y], visible } in CSS pixels; only visible ones get a label.
// Returns the placed labels, { rank, rect: [left, top, right, bottom], text }, by rank.
export function placeLabels(markers, { width, height, obstacles, middle }) {
  const shown = markers.filter((marker) => marker.visible).sort((a, b) => a.rank - b.rank);
  const r = MARKER_RADIUS;
  const discs = shown.map(({ at: [x, y] }) => [x - r, y - r, x + r, y + r]);
  const placed = [];
  shown.forEach((marker, index) => {
    const text = String(marker.rank);
    const labelWidth = textWidth(text) + 2 * LABEL_PADDING;
    const [x, y] = marker.at;
    let outX = x - middle[0];
    let outY = y - middle[1];
    const length = Math.hypot(outX, outY);
    [outX, outY] = length > 1e-6 ? [outX / length, outY / length] : [Math.SQRT1_2, -Math.SQRT1_2];
    const ordered = spots(x, y, labelWidth, LABEL_HEIGHT).sort(
      (a, b) => b[0] * outX + b[1] * outY - (a[0] * outX + a[1] * outY),
    );
    for (const [, , rect] of ordered) {
      if (rect[0] < EDGE || rect[1] < EDGE || rect[2] > width - EDGE || rect[3] > height - EDGE) continue;
      if (obstacles.some((obstacle) => overlaps(rect, obstacle))) continue;
      if (placed.some((label) => overlaps(rect, label.rect))) continue;
      if (discs.some((disc, other) => other !== index && overlaps(rect, disc))) continue;
      placed.push({ rank: marker.rank, rect, text });
      break;
    }
  });
  return placed;
}

// Draws the discs (faint where the surface hides them), the labels and, when `pick` is an
// [x, y], the picked vertex's ring, on `context` in CSS pixels.
export function drawMarkers(context, markers, labels, pick) {
  for (const { at: [x, y], visible } of markers) {
    context.beginPath();
    context.arc(x, y, visible ? MARKER_RADIUS : MARKER_RADIUS * 0.7, 0, 2 * Math.PI);
    context.globalAlpha = visible ? 1 : 0.3;
    context.fillStyle = MARKER_COLOUR;
    context.fill();
    if (visible) {
      context.lineWidth = 1.5;
      context.strokeStyle = 'rgba(0, 0, 0, 0.85)';
      context.stroke();
    }
  }
  context.globalAlpha = 1;
  context.font = FONT;
  context.textAlign = 'center';
  context.textBaseline = 'middle';
  context.lineJoin = 'round';
  for (const { rect, text } of labels) {
    const x = (rect[0] + rect[2]) / 2;
    const y = (rect[1] + rect[3]) / 2 + 0.5;
    context.lineWidth = 3.5;
    context.strokeStyle = 'rgba(0, 0, 0, 0.9)';
    context.strokeText(text, x, y);
    context.fillStyle = '#ffffff';
    context.fillText(text, x, y);
  }
  if (pick) {
    context.beginPath();
    context.arc(pick[0], pick[1], MARKER_RADIUS + 3, 0, 2 * Math.PI);
    context.lineWidth = 4;
    context.strokeStyle = 'rgba(0, 0, 0, 0.8)';
    context.stroke();
    context.lineWidth = 2;
    context.strokeStyle = '#ffffff';
    context.stroke();
  }
}
