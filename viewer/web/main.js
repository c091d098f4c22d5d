// Opens the page: decodes the embedded result, builds the view and the panel, and wires them.
import { SCALES, drawColourBar, formatNumber, mapColours } from './colour_map.js';
import { readPageData } from './page_data.js';
import { createPanel } from './panel.js';
import { ResultScene } from './scene.js';

// Where there is no surface to hatch (a point cloud), the boundary zone is drawn light grey: no
// colour of the map, nor the markers' red.
const BOUNDARY_TINT = [215, 215, 220];
const BOUNDARY_TINT_WEIGHT = 0.75;

function showMessage(text) {
  const message = document.getElementById('message');
  message.textContent = text;
  message.hidden = false;
}

function largest(values) {
  let result = 0;
  for (const value of values) if (value > result) result = value;
  return result;
}

// A rectangle of `element` as [left, top, right, bottom] relative to `origin`'s box.
function rectangleIn(element, origin) {
  const box = element.getBoundingClientRect();
  const from = origin.getBoundingClientRect();
  return [box.left - from.left, box.top - from.top, box.right - from.left, box.bottom - from.top];
}

function pictureName(meshName) {
  const stem = meshName.replace(/\.[^.]*$/, '') || 'moraquin';
  return `${stem}-view.png`;
}

async function main() {
  const data = await readPageData(document.getElementById('moraquin-data'));
  const view = document.getElementById('view');
  const colourBar = document.getElementById('colour-bar');
  const readout = document.getElementById('pick-readout');

  const overlays = () => ({
    colourBar: rectangleIn(colourBar, view),
    readout: readout.hidden ? null : rectangleIn(readout, view),
  });
  let scene;
  try {
    scene = new ResultScene(view, data, overlays);
  } catch (error) {
    showMessage(`This page draws with WebGL, which this browser did not provide (${error.message}).`);
    return;
  }

  const boundaryCount = data.boundary.reduce((count, flag) => count + (flag ? 1 : 0), 0);
  const highestSaliency = largest(data.saliency);
  const rankOf = new Map(Array.from(data.salient, (vertex, rank) => [vertex, rank]));
  const state = { colour: 'saliency', boundary: false, linear: false };
  let colourBarSpec = null;

  function recolour() {
    let barLayout;
    let fraction;
    if (state.colour === 'saliency') {
      const scale = state.linear ? SCALES.linear : SCALES.sqrt;
      const high = highestSaliency > 0 ? highestSaliency : 1;
      barLayout = { title: highestSaliency > 0 ? 'saliency' : 'saliency (0 everywhere)', low: 0, high, scale };
      fraction = (vertex) => scale.fraction(data.saliency[vertex], 0, high);
    } else {
      const scale = Number(state.colour);
      const [low, high] = data.response_ranges[scale];
      barLayout = { title: `response, scale ${scale + 1}`, low, high, scale: SCALES.linear };
      fraction = (vertex) => data.responses[vertex * 6 + scale] / 255;
    }
    const colours = mapColours(data.vertices, fraction);
    const hatched = state.boundary && scene.setHatching(true);
    if (!state.boundary) scene.setHatching(false);
    if (state.boundary && !hatched) {
      for (let vertex = 0; vertex < data.vertices; vertex++) {
        if (!data.boundary[vertex]) continue;
        for (let channel = 0; channel < 3; channel++) {
          const at = vertex * 3 + channel;
          colours[at] = Math.round(colours[at] + (BOUNDARY_TINT[channel] - colours[at]) * BOUNDARY_TINT_WEIGHT);
        }
      }
    }
    scene.setColours(colours);
    colourBarSpec = barLayout;
    drawColourBar(colourBar, barLayout, {
      ratio: window.devicePixelRatio || 1,
      width: colourBar.clientWidth,
      height: colourBar.clientHeight,
    });
  }

  function describe(vertex) {
    if (vertex < 0) {
      readout.hidden = true;
      return;
    }
    const parts = [`vertex ${vertex}`, `saliency ${formatNumber(data.saliency[vertex])}`];
    if (rankOf.has(vertex)) parts.push(`salient #${rankOf.get(vertex) + 1}`);
    if (data.boundary[vertex]) parts.push('boundary zone');
    readout.textContent = parts.join(' \u00b7 ');
    readout.hidden = false;
  }

  function select(vertex) {
    scene.showPick(vertex);
    describe(vertex);
    panel.highlight(rankOf.has(vertex) ? rankOf.get(vertex) : -1);
  }

  // The view at `scale` times its size, without the pick, with the colour bar; on white for print.
  function savePicture({ scale, white }) {
    const picture = scene.capture(scale, white);
    const context = picture.getContext('2d');
    const [left, top] = rectangleIn(colourBar, view);
    const bar = document.createElement('canvas');
    const width = colourBar.clientWidth;
    const height = colourBar.clientHeight;
    drawColourBar(bar, colourBarSpec, { ratio: scale, width, height, light: white });
    context.drawImage(bar, left * scale, top * scale);
    picture.toBlob((blob) => {
      const link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = pictureName(data.name);
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    }, 'image/png');
  }

  let zoneHigh = 0;
  data.boundary.forEach((flag, vertex) => {
    if (flag && data.saliency[vertex] > zoneHigh) zoneHigh = data.saliency[vertex];
  });
  const strongestPick = data.salient.length > 0 ? data.saliency[data.salient[0]] : 0;

  const panel = createPanel(
    document.getElementById('panel'),
    data,
    {
      isolated: scene.isolatedCount,
      boundaryShare: data.vertices > 0 ? boundaryCount / data.vertices : 0,
      zoneNote:
        zoneHigh > strongestPick
          ? `The boundary zone holds saliency up to ${formatNumber(zoneHigh)}, above the strongest ` +
            (data.salient.length > 0
              ? `pick (${formatNumber(strongestPick)}).`
              : 'value outside it; nothing there is picked.')
          : null,
    },
    {
      colour(choice) {
        state.colour = choice;
        recolour();
      },
      boundary(shown) {
        state.boundary = shown;
        recolour();
      },
      linear(chosen) {
        state.linear = chosen;
        recolour();
      },
      wireframe: (shown) => scene.setWireframe(shown),
      markers: (shown) => scene.setMarkersShown(shown),
      reset: () => scene.resetView(),
      save: savePicture,
      salient(rank) {
        select(data.salient[rank]);
        scene.flyTo(data.salient[rank]);
      },
    },
  );

  // A click picks; a drag (the orbit controls' business) does not.
  const canvas = scene.renderer.domElement;
  let pressed = null;
  canvas.addEventListener('pointerdown', (event) => {
    pressed = event.button === 0 ? { x: event.clientX, y: event.clientY } : null;
  });
  canvas.addEventListener('pointerup', (event) => {
    if (!pressed || Math.hypot(event.clientX - pressed.x, event.clientY - pressed.y) > 4) return;
    select(scene.pick(event.clientX, event.clientY));
  });

  recolour();
  const announce = (layout) => ({
    canvas: layout.canvas,
    mesh: layout.mesh,
    labels: layout.labels,
    colourBar: rectangleIn(colourBar, view),
    markers: layout.markers,
    pick: layout.pick,
    camera: layout.camera,
    complete: layout.complete,
  });
  let framesDrawn = 0;
  scene.onLayout = (layout) => {
    if (window.moraquin) window.moraquin.layout = announce(layout);
  };
  scene.onFrame = () => {
    framesDrawn += 1;
    if (framesDrawn !== 1) return;
    // Announced one frame later, once the first frame has reached the screen.
    requestAnimationFrame(() => {
      window.moraquin = {
        ready: true,
        vertices: data.vertices,
        faces: data.faces.length / 3,
        salient: data.salient.length,
        layout: announce(scene.layout),
      };
    });
  };
}

main().catch((error) => showMessage(`This page could not be opened: ${error.message}`));
