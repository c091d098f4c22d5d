// The 3-D view: the mesh (or the point cloud) with per-vertex colours, an optional wireframe and
// boundary-zone hatching, picking and camera flights. The salient vertices are drawn in screen
// space on a 2-D canvas over it (see labels.js), so that they keep one size on every mesh.
import * as THREE from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';
import { MARKER_RADIUS, drawMarkers, placeLabels } from './labels.js';

const BACKGROUND = 0x2a2c33;
const FLIGHT_MILLISECONDS = 700;
// The view the page opens with and returns to: from the front, a little from the right and above.
const HOME_DIRECTION = new THREE.Vector3(0.45, 0.3, 1).normalize();
// The depth image that tells hidden markers from visible ones is drawn at this share of the canvas.
const DEPTH_SCALE = 0.5;

function srgbToLinear(byte) {
  const value = byte / 255;
  return value <= 0.04045 ? value / 12.92 : Math.pow((value + 0.055) / 1.055, 2.4);
}

// A disc for point sprites, so points read as dots rather than squares.
function discTexture() {
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = 64;
  const context = canvas.getContext('2d');
  context.fillStyle = '#fff';
  context.beginPath();
  context.arc(32, 32, 30, 0, 2 * Math.PI);
  context.fill();
  const texture = new THREE.CanvasTexture(canvas);
  texture.colorSpace = THREE.SRGBColorSpace;
  return texture;
}

// The distance from the camera, as a share of `far`, in the red, green and blue bytes: 24 bits,
// enough to tell a marker in front of a surface from one a few edge lengths behind it.
const distanceMaterial = () =>
  new THREE.ShaderMaterial({
    uniforms: { far: { value: 1 } },
    side: THREE.DoubleSide,
    vertexShader: `
      varying float distanceToCamera;
      void main() {
        vec4 viewPosition = modelViewMatrix * vec4(position, 1.0);
        distanceToCamera = length(viewPosition.xyz);
        gl_Position = projectionMatrix * viewPosition;
      }`,
    fragmentShader: `
      uniform float far;
      varying float distanceToCamera;
      void main() {
        float share = clamp(distanceToCamera / far, 0.0, 1.0) * 16777215.0;
        vec3 bytes = mod(floor(share / vec3(65536.0, 256.0, 1.0)), 256.0);
        gl_FragColor = vec4(bytes / 255.0, 1.0);
      }`,
  });

// Adds diagonal light stripes, fixed on the screen, where the `boundary` attribute is set and
// the `hatching` uniform is on: a zone that still shows its own colours between the stripes.
function addHatching(material, uniforms) {
  material.onBeforeCompile = (shader) => {
    Object.assign(shader.uniforms, uniforms);
    shader.vertexShader = shader.vertexShader
      .replace('#include <common>', '#include <common>\nattribute float boundary;\nvarying float inZone;')
      .replace('#include <begin_vertex>', '#include <begin_vertex>\ninZone = boundary;');
    shader.fragmentShader = shader.fragmentShader
      .replace(
        '#include <common>',
        '#include <common>\nuniform float hatching;\nuniform float hatchPixels;\nvarying float inZone;',
      )
      .replace(
        '#include <color_fragment>',
        `#include <color_fragment>
        float stripe = mod(gl_FragCoord.x + gl_FragCoord.y, 9.0 * hatchPixels);
        if (hatching > 0.5 && inZone > 0.5 && stripe < 4.0 * hatchPixels)
          diffuseColor.rgb = mix(diffuseColor.rgb, vec3(0.93), 0.8);`,
      );
  };
}

export class ResultScene {
  // `data` is the page's result (see page_data.js); the canvases go first into `container`.
  // `overlays()` returns the rectangles drawn over the view, { colourBar, readout } (null when
  // not shown), in CSS pixels of the canvas: the mesh is framed clear of the colour bar, and
  // labels keep clear of both.
  constructor(container, data, overlays) {
    this.data = data;
    this.container = container;
    this.overlays = overlays;
    this.vertexCount = data.vertices;
    this.renderer = new THREE.WebGLRenderer({ antialias: true });
    this.renderer.setPixelRatio(window.devicePixelRatio || 1);
    this.renderer.setClearColor(BACKGROUND);
    this.overlay = document.createElement('canvas');
    this.overlay.id = 'marker-overlay';
    container.prepend(this.renderer.domElement, this.overlay);

    this.scene = new THREE.Scene();
    this.camera = new THREE.PerspectiveCamera(35, 1, 0.001, 1000);
    this.scene.add(this.camera);
    this.scene.add(new THREE.HemisphereLight(0xffffff, 0x5a5c66, 1.7));
    // A light that moves with the camera keeps the side one looks at lit.
    const headlight = new THREE.DirectionalLight(0xffffff, 2.3);
    headlight.position.set(0.4, 0.7, 0);
    headlight.target.position.set(0, 0, -1);
    this.camera.add(headlight, headlight.target);

    this.hatchUniforms = { hatching: { value: 0 }, hatchPixels: { value: 1 } };
    this.buildSurface();
    this.measure();
    this.markersShown = data.salient.length > 0;
    this.pickedVertex = -1;
    this.visibility = new Uint8Array(data.salient.length).fill(1);
    this.layout = null;

    this.controls = new OrbitControls(this.camera, this.renderer.domElement);
    this.controls.addEventListener('change', () => this.requestRender());
    // A click is a start and an end without a move: only a moved camera leaves the home view.
    let pressedAt = null;
    this.controls.addEventListener('start', () => {
      pressedAt = this.camera.matrixWorld.clone();
    });
    this.controls.addEventListener('end', () => {
      if (pressedAt && !pressedAt.equals(this.camera.matrixWorld)) this.atHome = false;
    });
    this.raycaster = new THREE.Raycaster();
    this.raycaster.params.Points.threshold = this.pointSize;

    new ResizeObserver(() => this.resize()).observe(container);
    this.resize();
    this.resetView();
  }

  buildSurface() {
    const { data } = this;
    const positions = new THREE.BufferAttribute(data.points, 3);
    this.colours = new THREE.BufferAttribute(new Float32Array(this.vertexCount * 3), 3);
    this.geometry = new THREE.BufferGeometry();
    this.geometry.setAttribute('position', positions);
    this.geometry.setAttribute('color', this.colours);
    const zone = new Float32Array(this.vertexCount);
    if (data.boundary.length === this.vertexCount) zone.set(data.boundary);
    this.geometry.setAttribute('boundary', new THREE.BufferAttribute(zone, 1));
    this.surface = null;
    this.points = null;

    const used = new Uint8Array(this.vertexCount);
    for (const vertex of data.faces) used[vertex] = 1;
    const isolated = [];
    for (let vertex = 0; vertex < this.vertexCount; vertex++) if (!used[vertex]) isolated.push(vertex);
    this.isolatedCount = data.faces.length > 0 ? isolated.length : 0;

    const diagonal = data.bbox_diagonal > 0 ? data.bbox_diagonal : 1;
    const spacing = data.resolution_mean > 0 ? data.resolution_mean : diagonal / 200;
    this.pointSize = spacing * 1.4;
    const pointMaterial = new THREE.PointsMaterial({
      // Points of a cloud sit side by side; isolated vertices of a mesh must stand out.
      size: data.faces.length > 0 ? this.pointSize * 2 : this.pointSize,
      vertexColors: true,
      map: discTexture(),
      alphaTest: 0.5,
    });

    if (data.faces.length > 0) {
      // The faces are non-negative, so their bytes read as the unsigned indices WebGL draws.
      this.geometry.setIndex(new THREE.BufferAttribute(new Uint32Array(data.faces.buffer), 1));
      this.geometry.computeVertexNormals();
      const material = new THREE.MeshStandardMaterial({
        vertexColors: true,
        roughness: 0.8,
        metalness: 0,
        side: THREE.DoubleSide,
        polygonOffset: true,
        polygonOffsetFactor: 1,
        polygonOffsetUnits: 1,
      });
      addHatching(material, this.hatchUniforms);
      this.surface = new THREE.Mesh(this.geometry, material);
      this.scene.add(this.surface);
      if (isolated.length > 0) {
        const isolatedGeometry = new THREE.BufferGeometry();
        isolatedGeometry.setAttribute('position', positions);
        isolatedGeometry.setAttribute('color', this.colours);
        isolatedGeometry.setIndex(isolated);
        this.points = new THREE.Points(isolatedGeometry, pointMaterial);
      }
    } else if (this.vertexCount > 0) {
      this.points = new THREE.Points(this.geometry, pointMaterial);
    }
    if (this.points) this.scene.add(this.points);
    this.wireframe = null;
  }

  measure() {
    if (this.vertexCount === 0) {
      this.centre = new THREE.Vector3();
      this.radius = 1;
      return;
    }
    this.geometry.computeBoundingSphere();
    const sphere = this.geometry.boundingSphere;
    this.centre = sphere.center.clone();
    this.radius = sphere.radius > 0 ? sphere.radius : this.pointSize * 10 || 1;
    // A salient vertex counts as hidden when the surface in front of it is nearer by more than
    // this: less than an edge, so that a thin part does not show what lies behind it.
    this.hiddenDepth = Math.max(this.pointSize * 0.5, this.radius * 0.002);
  }

  vertexPosition(vertex) {
    return new THREE.Vector3().fromArray(this.data.points, vertex * 3);
  }

  // Colours the vertices from sRGB bytes, 3 per vertex.
  setColours(srgb) {
    const linear = this.colours.array;
    for (let i = 0; i < linear.length; i++) linear[i] = srgbToLinear(srgb[i]);
    this.colours.needsUpdate = true;
    this.requestRender();
  }

  // Hatches the boundary zone; false when there is no surface to hatch (a point cloud).
  setHatching(shown) {
    this.hatchUniforms.hatching.value = shown ? 1 : 0;
    this.requestRender();
    return this.surface != null;
  }

  setWireframe(shown) {
    if (!this.surface) return;
    if (shown && !this.wireframe) {
      this.wireframe = new THREE.LineSegments(
        new THREE.WireframeGeometry(this.geometry),
        new THREE.LineBasicMaterial({ color: 0x101014, transparent: true, opacity: 0.3 }),
      );
      this.scene.add(this.wireframe);
    }
    if (this.wireframe) this.wireframe.visible = shown;
    this.requestRender();
  }

  setMarkersShown(shown) {
    this.markersShown = shown && this.data.salient.length > 0;
    this.requestRender();
  }

  showPick(vertex) {
    this.pickedVertex = vertex;
    this.requestRender();
  }

  // The pointer as normalised device coordinates of the canvas.
  pointer(clientX, clientY) {
    const bounds = this.renderer.domElement.getBoundingClientRect();
    return {
      x: clientX - bounds.left,
      y: clientY - bounds.top,
      ndc: new THREE.Vector2(
        ((clientX - bounds.left) / bounds.width) * 2 - 1,
        -((clientY - bounds.top) / bounds.height) * 2 + 1,
      ),
    };
  }

  // The vertex under the client point, from the nearest thing there: a visible marker's salient
  // vertex, the corner of a face nearest the hit, or a point; -1 when nothing is there.
  pick(clientX, clientY) {
    const { x, y, ndc } = this.pointer(clientX, clientY);
    if (this.layout) {
      for (const marker of this.layout.markers) {
        if (marker.visible && Math.hypot(marker.at[0] - x, marker.at[1] - y) <= marker.radius + 2) {
          return this.data.salient[marker.rank - 1];
        }
      }
    }
    this.raycaster.setFromCamera(ndc, this.camera);
    const [hit] = this.raycaster.intersectObjects([this.surface, this.points].filter(Boolean), false);
    if (!hit) return -1;
    if (hit.object === this.points) return hit.index;
    let nearest = -1;
    let nearestDistance = Infinity;
    for (const vertex of [hit.face.a, hit.face.b, hit.face.c]) {
      const distance = this.vertexPosition(vertex).distanceToSquared(hit.point);
      if (distance < nearestDistance) {
        nearest = vertex;
        nearestDistance = distance;
      }
    }
    return nearest;
  }

  // The side of the surface at `vertex` that is open to view: its normal, turned round when the
  // surface lies that way and not the other; null where there is no normal (a point cloud).
  openSide(vertex) {
    const normals = this.geometry.getAttribute('normal');
    if (!normals) return null;
    const normal = new THREE.Vector3().fromBufferAttribute(normals, vertex);
    if (normal.lengthSq() === 0) return null;
    const origin = this.vertexPosition(vertex);
    const blocked = (direction) => {
      this.raycaster.set(origin.clone().addScaledVector(direction, this.hiddenDepth * 0.5), direction);
      return this.raycaster.intersectObject(this.surface).length > 0;
    };
    if (blocked(normal) && !blocked(normal.clone().negate())) normal.negate();
    return normal;
  }

  // Moves the camera to look at `vertex` from near by, along its open side.
  flyTo(vertex) {
    const target = this.vertexPosition(vertex);
    const current = this.camera.position.clone().sub(this.controls.target).normalize();
    const direction = this.openSide(vertex) || current;
    const distance = Math.max(this.radius * 1.2, this.pointSize * 20);
    this.atHome = false;
    this.flight = {
      start: performance.now(),
      fromPosition: this.camera.position.clone(),
      fromTarget: this.controls.target.clone(),
      toPosition: target.clone().addScaledVector(direction, distance),
      toTarget: target,
    };
    this.requestRender();
  }

  stepFlight(now) {
    const flight = this.flight;
    const t = Math.min(1, (now - flight.start) / FLIGHT_MILLISECONDS);
    const eased = t * t * (3 - 2 * t);
    this.camera.position.lerpVectors(flight.fromPosition, flight.toPosition, eased);
    this.controls.target.lerpVectors(flight.fromTarget, flight.toTarget, eased);
    this.controls.update();
    if (t === 1) this.flight = null;
  }

  get flying() {
    return this.flight != null;
  }

  // The part of the canvas the mesh is framed in: inside a margin, and clear of the colour bar,
  // either above it or beside it, whichever leaves the larger picture of `aspect` (width/height).
  frameRegion(width, height, aspect) {
    const margin = Math.max(12, Math.min(width, height) * 0.05);
    const whole = [margin, margin, width - margin, height - margin];
    const candidates = [whole];
    for (const [left, top, right, bottom] of [this.overlays().colourBar].filter(Boolean)) {
      candidates.splice(0, candidates.length, ...candidates.flatMap((region) => {
        const overlaps = left < region[2] && right > region[0] && top < region[3] && bottom > region[1];
        if (!overlaps) return [region];
        return [
          [region[0], region[1], region[2], Math.min(region[3], top - margin)],
          [region[0], Math.max(region[1], bottom + margin), region[2], region[3]],
          [region[0], region[1], Math.min(region[2], left - margin), region[3]],
          [Math.max(region[0], right + margin), region[1], region[2], region[3]],
        ].filter(([l, t, r, b]) => r - l > 20 && b - t > 20);
      }));
    }
    const fitted = (region) => Math.min(region[2] - region[0], (region[3] - region[1]) * aspect);
    return candidates.reduce((best, region) => (fitted(region) > fitted(best) ? region : best), candidates[0] || whole);
  }

  // Places the camera along the home direction so that every vertex projects inside the frame
  // region, as large as it fits: the projected extent is measured, the camera moved and panned,
  // and again until the extent fills the region.
  fitView() {
    const width = this.canvasWidth;
    const height = this.canvasHeight;
    const backward = HOME_DIRECTION.clone();
    const right = new THREE.Vector3(0, 1, 0).cross(backward).normalize();
    const up = backward.clone().cross(right);
    const count = this.vertexCount;
    const xs = new Float64Array(count);
    const ys = new Float64Array(count);
    const zs = new Float64Array(count);
    const points = this.data.points;
    let nearest = -Infinity;
    for (let vertex = 0; vertex < count; vertex++) {
      const qx = points[3 * vertex] - this.centre.x;
      const qy = points[3 * vertex + 1] - this.centre.y;
      const qz = points[3 * vertex + 2] - this.centre.z;
      xs[vertex] = qx * right.x + qy * right.y + qz * right.z;
      ys[vertex] = qx * up.x + qy * up.y + qz * up.z;
      zs[vertex] = qx * backward.x + qy * backward.y + qz * backward.z;
      nearest = Math.max(nearest, zs[vertex]);
    }
    const tanVertical = Math.tan(THREE.MathUtils.degToRad(this.camera.fov / 2));
    const tanHorizontal = tanVertical * (width / height);
    const extent = (distance, panX, panY) => {
      let [left, right_, bottom, top] = [Infinity, -Infinity, Infinity, -Infinity];
      for (let vertex = 0; vertex < count; vertex++) {
        const depth = distance - zs[vertex];
        const x = (xs[vertex] - panX) / (depth * tanHorizontal);
        const y = (ys[vertex] - panY) / (depth * tanVertical);
        left = Math.min(left, x);
        right_ = Math.max(right_, x);
        bottom = Math.min(bottom, y);
        top = Math.max(top, y);
      }
      return count > 0 ? [left, right_, bottom, top] : [-0.5, 0.5, -0.5, 0.5];
    };
    const firstExtent = extent(this.radius * 3, 0, 0);
    const aspect =
      ((firstExtent[1] - firstExtent[0]) * width) / Math.max(1e-9, (firstExtent[3] - firstExtent[2]) * height);
    const [regionLeft, regionTop, regionRight, regionBottom] = this.frameRegion(width, height, aspect || 1);
    // The region in normalised device coordinates (y up).
    const goal = [
      (regionLeft / width) * 2 - 1,
      (regionRight / width) * 2 - 1,
      1 - (regionBottom / height) * 2,
      1 - (regionTop / height) * 2,
    ];
    const closest = nearest + this.radius * 0.05;
    let distance = Math.max(closest, this.radius / Math.sin(Math.atan(Math.min(tanVertical, tanHorizontal))));
    let panX = 0;
    let panY = 0;
    for (let step = 0; step < 60; step++) {
      const [left, right_, bottom, top] = extent(distance, panX, panY);
      const scale = Math.min(
        (goal[1] - goal[0]) / (right_ - left || 1e-9),
        (goal[3] - goal[2]) / (top - bottom || 1e-9),
      );
      const offsetX = (left + right_ - goal[0] - goal[1]) / 2;
      const offsetY = (bottom + top - goal[2] - goal[3]) / 2;
      if (Math.abs(scale - 1) < 1e-4 && Math.abs(offsetX) < 1e-4 && Math.abs(offsetY) < 1e-4) break;
      panX += offsetX * distance * tanHorizontal;
      panY += offsetY * distance * tanVertical;
      distance = Math.max(closest, distance / scale);
    }
    // The last steps may leave the extent a hair too large: back off until it fits.
    for (let step = 0; step < 20; step++) {
      const [left, right_, bottom, top] = extent(distance, panX, panY);
      if (left >= goal[0] && right_ <= goal[1] && bottom >= goal[2] && top <= goal[3]) break;
      distance *= 1.002;
    }
    const target = this.centre.clone().addScaledVector(right, panX).addScaledVector(up, panY);
    return { target, position: target.clone().addScaledVector(backward, distance), distance };
  }

  resetView() {
    this.flight = null;
    const { target, position, distance } = this.fitView();
    this.camera.near = Math.max(distance - this.radius * 2, distance * 1e-3) * 0.1;
    this.camera.far = distance + this.radius * 100;
    this.camera.updateProjectionMatrix();
    this.camera.up.set(0, 1, 0);
    this.camera.position.copy(position);
    this.controls.target.copy(target);
    this.controls.update();
    this.atHome = true;
    this.requestRender();
  }

  resize() {
    this.canvasWidth = Math.max(1, this.container.clientWidth);
    this.canvasHeight = Math.max(1, this.container.clientHeight);
    this.renderer.setSize(this.canvasWidth, this.canvasHeight);
    this.camera.aspect = this.canvasWidth / this.canvasHeight;
    this.camera.updateProjectionMatrix();
    const ratio = window.devicePixelRatio || 1;
    this.overlay.width = Math.round(this.canvasWidth * ratio);
    this.overlay.height = Math.round(this.canvasHeight * ratio);
    this.overlay.style.width = `${this.canvasWidth}px`;
    this.overlay.style.height = `${this.canvasHeight}px`;
    this.hatchUniforms.hatchPixels.value = ratio;
    // Resizing a canvas clears it: the overlay is drawn again on the next frame.
    this.layoutKeyDrawn = null;
    // A view nobody has moved yet follows the window; a chosen one stays as it is.
    if (this.atHome) this.resetView();
    this.requestRender();
  }

  requestRender() {
    if (this.frameRequested) return;
    this.frameRequested = true;
    requestAnimationFrame((now) => {
      this.frameRequested = false;
      if (this.flight) this.stepFlight(now);
      this.render();
      if (this.flight) this.requestRender();
      if (this.onFrame) this.onFrame();
    });
  }

  // Which salient vertices the surface hides: the distance image of the surface, drawn small and
  // read back without stalling the drawing, against each vertex's own distance from the camera.
  // One read is in flight at a time; when the view has moved on by the time it arrives, the
  // view as it is then is read next. Calls `done(visibility)` for the layout of `key`.
  requestVisibility(key, projected, done) {
    if (this.visibilityInFlight) return;
    const width = Math.max(1, Math.round(this.canvasWidth * DEPTH_SCALE));
    const height = Math.max(1, Math.round(this.canvasHeight * DEPTH_SCALE));
    if (!this.depthTarget || this.depthTarget.width !== width || this.depthTarget.height !== height) {
      if (this.depthTarget) this.depthTarget.dispose();
      this.depthTarget = new THREE.WebGLRenderTarget(width, height);
      this.depthPixels = new Uint8Array(width * height * 4);
      this.distanceMaterial = this.distanceMaterial || distanceMaterial();
      this.depthScene = this.depthScene || new THREE.Scene().add(new THREE.Mesh(this.geometry, this.distanceMaterial));
    }
    const far = this.camera.far;
    const eye = this.camera.position.clone();
    this.distanceMaterial.uniforms.far.value = far;
    const clearColour = this.renderer.getClearColor(new THREE.Color());
    const clearAlpha = this.renderer.getClearAlpha();
    this.renderer.setClearColor(0xffffff, 1);
    this.renderer.setRenderTarget(this.depthTarget);
    this.renderer.render(this.depthScene, this.camera);
    this.renderer.setRenderTarget(null);
    this.renderer.setClearColor(clearColour, clearAlpha);
    this.visibilityInFlight = true;
    const pixels = this.depthPixels;
    this.renderer.readRenderTargetPixelsAsync(this.depthTarget, 0, 0, width, height, pixels).then(() => {
      this.visibilityInFlight = false;
      if (key !== this.layoutKeyDrawn) {
        this.layoutKeyDrawn = null;
        this.requestRender();
        return;
      }
      const visibility = new Uint8Array(this.data.salient.length);
      const toVertex = new THREE.Vector3();
      this.data.salient.forEach((vertex, rank) => {
        const [x, y] = projected[rank];
        const own = toVertex.copy(this.vertexPosition(vertex)).sub(eye).length();
        // The farthest surface in a small window: a marker on an outline is not hidden by the
        // surface beside it.
        const column = Math.floor(x * DEPTH_SCALE);
        const row = height - 1 - Math.floor(y * DEPTH_SCALE);
        let farthest = -1;
        for (let dy = -1; dy <= 1; dy++) {
          for (let dx = -1; dx <= 1; dx++) {
            const c = column + dx;
            const r = row + dy;
            if (c < 0 || r < 0 || c >= width || r >= height) continue;
            const at = (r * width + c) * 4;
            const share = (pixels[at] * 65536 + pixels[at + 1] * 256 + pixels[at + 2]) / 16777215;
            farthest = Math.max(farthest, share * far);
          }
        }
        visibility[rank] = farthest < 0 || own <= farthest + this.hiddenDepth ? 1 : 0;
      });
      done(visibility);
    });
  }

  // The canvas position (CSS pixels) and camera-side flag of each salient vertex.
  projectSalient(width, height) {
    const point = new THREE.Vector3();
    const inView = new THREE.Vector3();
    return Array.from(this.data.salient, (vertex) => {
      point.copy(this.vertexPosition(vertex));
      inView.copy(point).applyMatrix4(this.camera.matrixWorldInverse);
      point.project(this.camera);
      return [((point.x + 1) / 2) * width, ((1 - point.y) / 2) * height, inView.z < 0];
    });
  }

  // Where the picked vertex is on the canvas; null when nothing is picked or it is behind the camera.
  pickOnScreen(width, height) {
    if (this.pickedVertex < 0) return null;
    const point = this.vertexPosition(this.pickedVertex);
    const inView = point.clone().applyMatrix4(this.camera.matrixWorldInverse);
    point.project(this.camera);
    return inView.z < 0 ? [((point.x + 1) / 2) * width, ((1 - point.y) / 2) * height] : null;
  }

  // The bounding rectangle of the projected vertices (those in front of the camera), in CSS pixels.
  meshRectangle(width, height) {
    const matrix = new THREE.Matrix4().multiplyMatrices(this.camera.projectionMatrix, this.camera.matrixWorldInverse);
    const e = matrix.elements;
    const points = this.data.points;
    let [left, top, right, bottom] = [Infinity, Infinity, -Infinity, -Infinity];
    for (let at = 0; at < points.length; at += 3) {
      const [x, y, z] = [points[at], points[at + 1], points[at + 2]];
      const w = e[3] * x + e[7] * y + e[11] * z + e[15];
      if (w <= 0) continue;
      const px = (((e[0] * x + e[4] * y + e[8] * z + e[12]) / w + 1) / 2) * width;
      const py = ((1 - (e[1] * x + e[5] * y + e[9] * z + e[13]) / w) / 2) * height;
      left = Math.min(left, px);
      right = Math.max(right, px);
      top = Math.min(top, py);
      bottom = Math.max(bottom, py);
    }
    return left <= right ? [left, top, right, bottom] : null;
  }

  obstacles() {
    const { colourBar, readout } = this.overlays();
    return [colourBar, readout].filter(Boolean);
  }

  // The key of what the layout depends on: the camera, the canvas and the markers' state.
  layoutKey() {
    const obstacles = this.obstacles().map((rect) => rect.map(Math.round).join(',')).join(';');
    return [
      ...this.camera.matrixWorld.elements,
      ...this.camera.projectionMatrix.elements,
      this.canvasWidth,
      this.canvasHeight,
      this.markersShown,
      this.pickedVertex,
      obstacles,
    ].join(' ');
  }

  // Draws the view, then the markers, labels and pick over it, and records the layout. Until the
  // surface's distance image is back, the layout keeps the markers' last visibility and is marked
  // incomplete.
  render() {
    this.renderer.render(this.scene, this.camera);
    const key = this.layoutKey();
    if (key !== this.layoutKeyDrawn) {
      this.layoutKeyDrawn = key;
      const width = this.canvasWidth;
      const height = this.canvasHeight;
      const projected = this.markersShown ? this.projectSalient(width, height) : [];
      const mesh = this.meshRectangle(width, height);
      const pick = this.pickOnScreen(width, height);
      const middle = this.centre.clone().project(this.camera);
      const arrange = (visibility, complete) => {
        const markers = projected.map(([x, y, inFront], rank) => ({
          rank: rank + 1,
          at: [x, y],
          radius: MARKER_RADIUS,
          visible: inFront && visibility[rank] === 1,
          inFront,
        }));
        const labels = placeLabels(markers, {
          width,
          height,
          obstacles: this.obstacles(),
          middle: [((middle.x + 1) / 2) * width, ((1 - middle.y) / 2) * height],
        });
        this.layout = {
          canvas: [width, height],
          mesh,
          labels: labels.map(({ rank, rect }) => ({ rank, rect })),
          markers: markers
            .filter((marker) => marker.inFront)
            .map(({ rank, at, radius, visible }) => ({ rank, at, radius, visible })),
          placedLabels: labels,
          pick,
          camera: { position: this.camera.position.toArray(), target: this.controls.target.toArray() },
          complete,
        };
        this.drawOverlay(this.overlay, window.devicePixelRatio || 1, true);
        if (this.onLayout) this.onLayout(this.layout);
      };
      const needsDepth = this.surface && projected.length > 0;
      arrange(this.visibility, !needsDepth);
      if (needsDepth) {
        this.requestVisibility(key, projected, (visibility) => {
          this.visibility = visibility;
          arrange(visibility, true);
        });
      }
    }
  }

  // Draws the markers and labels of the current layout on `canvas`, `ratio` device pixels per
  // CSS pixel; the pick marker only when `withPick`.
  drawOverlay(canvas, ratio, withPick) {
    const context = canvas.getContext('2d');
    context.setTransform(1, 0, 0, 1, 0, 0);
    context.clearRect(0, 0, canvas.width, canvas.height);
    context.setTransform(ratio, 0, 0, ratio, 0, 0);
    const layout = this.layout;
    if (!layout) return;
    drawMarkers(context, layout.markers, layout.placedLabels, withPick ? layout.pick : null);
  }

  // The view with its markers and labels, without the pick, on a new 2-D canvas `scale` times
  // the canvas's CSS size; on white when `white`.
  capture(scale, white) {
    const width = Math.round(this.canvasWidth * scale);
    const height = Math.round(this.canvasHeight * scale);
    const ratio = this.renderer.getPixelRatio();
    this.renderer.setPixelRatio(scale);
    this.renderer.setSize(this.canvasWidth, this.canvasHeight, false);
    if (white) this.renderer.setClearColor(0xffffff);
    this.hatchUniforms.hatchPixels.value = scale;
    this.renderer.render(this.scene, this.camera);
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d');
    // The drawing buffer may be smaller than asked for where the browser caps its size.
    context.drawImage(this.renderer.domElement, 0, 0, width, height);
    this.renderer.setPixelRatio(ratio);
    this.renderer.setSize(this.canvasWidth, this.canvasHeight, false);
    this.renderer.setClearColor(BACKGROUND);
    this.hatchUniforms.hatchPixels.value = ratio;
    const overlay = document.createElement('canvas');
    overlay.width = width;
    overlay.height = height;
    this.drawOverlay(overlay, scale, false);
    context.drawImage(overlay, 0, 0);
    this.render();
    return canvas;
  }
}
