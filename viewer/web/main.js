// Opens the page: decodes the embedded result, builds the view and the panel, and wires them.
import { drawColourBar, formatNumber, mapColours } from './colour_map.js';
import { readPageData } from './page_data.js';
import { createPanel } from './panel.js';
import { ResultScene } from './scene.js';

const BOUNDARY_TINT = [235, 64, 52];
const BOUNDARY_TINT_WEIGHT = 0.6;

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

function pictureName(meshName) {
  const stem = meshName.replace(/\.[^.]*$/, '') || 'moraquin';
  return `${stem}-view.png`;
}

async function main() {
  const data = await readPageData(document.getElementById('moraquin-data'));
  const view = document.getElementById('view');
  const colourBar = document.getElementById('colour-bar');
  const readout = document.getElementById('pick-readout');

  let scene;
  try {
    scene = new ResultScene(view, data);
  } catch (error) {
    showMessage(`This page draws with WebGL, which this browser did not provide (${error.message}).`);
    return;
  }

  const boundaryCount = data.boundary.reduce((count, flag) => count + (flag ? 1 : 0), 0);
  const highestSaliency = largest(data.saliency);
  const rankOf = new Map(Array.from(data.salient, (vertex, rank) => [vertex, rank]));
  const state = { colour: 'saliency', boundary: false };

  function recolour() {
    let title;
    let low;
    let high;
    let fraction;
    if (state.colour === 'saliency') {
      title = highestSaliency > 0 ? 'saliency' : 'saliency (0 everywhere)';
      low = 0;
      high = highestSaliency > 0 ? highestSaliency : 1;
      fraction = (vertex) => data.saliency[vertex] / high;
    } else {
      const scale = Number(state.colour);
      title = `response, scale ${scale + 1}`;
      [low, high] = data.response_ranges[scale];
      fraction = (vertex) => data.responses[vertex * 6 + scale] / 255;
    }
    const colours = mapColours(data.vertices, fraction);
    if (state.boundary) {
      for (let vertex = 0; vertex < data.vertices; vertex++) {
        if (!data.boundary[vertex]) continue;
        for (let channel = 0; channel < 3; channel++) {
          const at = vertex * 3 + channel;
          colours[at] = Math.round(colours[at] + (BOUNDARY_TINT[channel] - colours[at]) * BOUNDARY_TINT_WEIGHT);
        }
      }
    }
    scene.setColours(colours);
    drawColourBar(colourBar, title, low, high);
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

  function savePicture() {
    const picture = scene.capture();
    const context = picture.getContext('2d');
    const scale = picture.width / view.clientWidth;
    const bar = colourBar.getBoundingClientRect();
    const origin = view.getBoundingClientRect();
    context.drawImage(
      colourBar,
      (bar.left - origin.left) * scale,
      (bar.top - origin.top) * scale,
      bar.width * scale,
      bar.height * scale,
    );
    picture.toBlob((blob) => {
      const link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = pictureName(data.name);
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    }, 'image/png');
  }

  const panel = createPanel(
    document.getElementById('panel'),
    data,
    { isolated: scene.isolatedCount, boundaryShare: data.vertices > 0 ? boundaryCount / data.vertices : 0 },
    {
      colour(choice) {
        state.colour = choice;
        recolour();
      },
      boundary(shown) {
        state.boundary = shown;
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
  let framesDrawn = 0;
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
      };
    });
  };
}

main().catch((error) => showMessage(`This page could not be opened: ${error.message}`));
