// Viridis, sampled at tenths and linear between samples: the same map as the command line's PLY
// colours, so a page and a PLY file of one result look alike.
const VIRIDIS = [
  [68, 1, 84], [72, 36, 117], [65, 68, 135], [53, 95, 141], [42, 120, 142], [33, 145, 140],
  [34, 168, 132], [68, 191, 112], [122, 209, 81], [189, 223, 38], [253, 231, 37],
];

// The sRGB colour (0..255 per channel) of `fraction` along the map, clamped to [0, 1].
export function viridis(fraction) {
  const position = Math.min(Math.max(fraction, 0), 1) * 10;
  const lower = Math.min(9, Math.floor(position));
  const weight = position - lower;
  const from = VIRIDIS[lower];
  const to = VIRIDIS[lower + 1];
  return [0, 1, 2].map((channel) => Math.round(from[channel] + (to[channel] - from[channel]) * weight));
}

// A number short enough for a label, exact enough to tell neighbouring ticks apart.
export function formatNumber(value) {
  if (value === 0) return '0';
  const magnitude = Math.abs(value);
  if (magnitude >= 1e-3 && magnitude < 1e5) return String(Number(value.toPrecision(4)));
  return value.toExponential(2);
}

// The saliency's colour scales. Saliency is skewed (most vertices at or near 0, a few high), so
// under a linear map nearly the whole surface takes the lowest colour; the square root spreads
// the low values (measured in docs/viewer.md) and keeps 0 at 0 and the maximum at the top.
export const SCALES = {
  sqrt: {
    name: 'square-root scale',
    fraction: (value, low, high) => Math.sqrt(Math.max(0, (value - low) / (high - low))),
    value: (fraction, low, high) => low + (high - low) * fraction * fraction,
  },
  linear: {
    name: 'linear scale',
    fraction: (value, low, high) => (value - low) / (high - low),
    value: (fraction, low, high) => low + (high - low) * fraction,
  },
};

// Draws the colour bar on `canvas`: a horizontal ramp of the map with five ticks labelled in the
// values of `scale` between `low` and `high`, and `title` with the scale's name above. `ratio`
// device pixels per CSS pixel (the bar is `width` x `height` CSS pixels); `light` draws it for
// a white background.
export function drawColourBar(canvas, { title, low, high, scale }, { ratio, width, height, light = false }) {
  canvas.width = Math.round(width * ratio);
  canvas.height = Math.round(height * ratio);
  const context = canvas.getContext('2d');
  context.setTransform(ratio, 0, 0, ratio, 0, 0);
  context.clearRect(0, 0, width, height);
  context.fillStyle = light ? 'rgba(255, 255, 255, 0.92)' : 'rgba(20, 21, 26, 0.78)';
  context.fillRect(0, 0, width, height);

  const left = 12;
  const right = width - 12;
  const top = 24;
  const rampHeight = 14;
  for (let x = left; x < right; x++) {
    const [r, g, b] = viridis((x - left) / (right - left - 1));
    context.fillStyle = `rgb(${r}, ${g}, ${b})`;
    context.fillRect(x, top, 1, rampHeight);
  }
  context.fillStyle = light ? '#202126' : '#e8e8ec';
  context.font = '12px system-ui, sans-serif';
  context.textBaseline = 'alphabetic';
  context.textAlign = 'left';
  context.fillText(`${title}, ${scale.name}`, left, 17);
  context.textBaseline = 'top';
  [0, 0.25, 0.5, 0.75, 1].forEach((fraction, index, all) => {
    const x = left + (right - left) * fraction;
    const align = index === 0 ? 'left' : index === all.length - 1 ? 'right' : 'center';
    context.fillRect(Math.round(x) - (align === 'right' ? 1 : 0), top + rampHeight, 1, 4);
    context.textAlign = align;
    context.fillText(formatNumber(scale.value(fraction, low, high)), x, top + rampHeight + 6);
  });
}

// Per-vertex sRGB bytes (3 per vertex) from `fractions`, a function of the vertex index.
export function mapColours(count, fractions) {
  const colours = new Uint8Array(count * 3);
  for (let vertex = 0; vertex < count; vertex++) {
    colours.set(viridis(fractions(vertex)), vertex * 3);
  }
  return colours;
}
