// The 3-D view: the mesh (or the point cloud) with per-vertex colours, the salient vertices as
// numbered markers drawn over the surface, an optional wireframe, picking and camera flights.
import * as THREE from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';

const BACKGROUND = 0x2a2c33;
const MARKER_COLOUR = 0xff3b5c;
const PICK_COLOUR = 0xffffff;
const FLIGHT_MILLISECONDS = 700;
// The view the page opens with and returns to: from the front, a little from the right and above.
const HOME_DIRECTION = new THREE.Vector3(0.45, 0.3, 1).normalize();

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

function labelSprite(text, height) {
  const canvas = document.createElement('canvas');
  const context = canvas.getContext('2d');
  const font = 'bold 44px system-ui, sans-serif';
  context.font = font;
  canvas.width = Math.ceil(context.measureText(text).width) + 16;
  canvas.height = 64;
  context.font = font;
  context.textAlign = 'center';
  context.textBaseline = 'middle';
  context.lineWidth = 8;
  context.lineJoin = 'round';
  context.strokeStyle = 'rgba(0, 0, 0, 0.85)';
  context.strokeText(text, canvas.width / 2, 34);
  context.fillStyle = '#ffffff';
  context.fillText(text, canvas.width / 2, 34);
  const texture = new THREE.CanvasTexture(canvas);
  texture.colorSpace = THREE.SRGBColorSpace;
  const material = new THREE.SpriteMaterial({ map: texture, depthWrite: false, transparent: true });
  const sprite = new THREE.Sprite(material);
  sprite.scale.set((height * canvas.width) / canvas.height, height, 1);
  sprite.renderOrder = 3;
  return sprite;
}

export class ResultScene {
  // `data` is the page's result (see page_data.js); the canvas goes first into `container`.
  constructor(container, data) {
    this.data = data;
    this.container = container;
    this.vertexCount = data.vertices;
    this.renderer = new THREE.WebGLRenderer({ antialias: true });
    this.renderer.setPixelRatio(window.devicePixelRatio || 1);
    this.renderer.setClearColor(BACKGROUND);
    container.prepend(this.renderer.domElement);

    this.scene = new THREE.Scene();
    this.camera = new THREE.PerspectiveCamera(35, 1, 0.001, 1000);
    this.scene.add(this.camera);
    this.scene.add(new THREE.HemisphereLight(0xffffff, 0x5a5c66, 1.7));
    // A light that moves with the camera keeps the side one looks at lit.
    const headlight = new THREE.DirectionalLight(0xffffff, 2.3);
    headlight.position.set(0.4, 0.7, 0);
    headlight.target.position.set(0, 0, -1);
    this.camera.add(headlight, headlight.target);

    this.buildSurface();
    this.measure();
    this.buildMarkers();

    this.controls = new OrbitControls(this.camera, this.renderer.domElement);
    this.controls.addEventListener('change', () => this.requestRender());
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
    // A marker covers a few faces; it stays visible where a face is a speck, and small where a
    // face is large.
    this.markerRadius = THREE.MathUtils.clamp(spacing * 1.5, diagonal / 120, diagonal / 60);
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
    this.radius = sphere.radius > 0 ? sphere.radius : this.markerRadius * 10 || 1;
  }

  // Each salient vertex gets a sphere raised a little along its normal, so that the surface it
  // sits on does not swallow half of it, and its rank beside it. Where the mesh hides a marker, a
  // faint copy drawn over everything still shows where it is.
  buildMarkers() {
    const { salient } = this.data;
    this.markers = new THREE.Group();
    this.labels = [];
    if (salient.length > 0) {
      const sphere = new THREE.SphereGeometry(1, 20, 14);
      // Points hide nothing behind them, and would only speckle a depth-tested marker.
      const overPoints = !this.surface;
      const solid = new THREE.InstancedMesh(
        sphere,
        new THREE.MeshLambertMaterial({ color: MARKER_COLOUR, depthTest: !overPoints }),
        salient.length,
      );
      const ghost = new THREE.InstancedMesh(
        sphere,
        new THREE.MeshBasicMaterial({
          color: MARKER_COLOUR,
          transparent: true,
          opacity: 0.3,
          depthTest: false,
          depthWrite: false,
        }),
        salient.length,
      );
      ghost.renderOrder = 1;
      solid.renderOrder = 2;
      const normals = this.geometry.getAttribute('normal');
      const placement = new THREE.Matrix4();
      for (let rank = 0; rank < salient.length; rank++) {
        const position = this.vertexPosition(salient[rank]);
        if (normals) {
          const normal = new THREE.Vector3().fromBufferAttribute(normals, salient[rank]);
          position.addScaledVector(normal, this.markerRadius * 0.6);
        }
        placement.makeScale(this.markerRadius, this.markerRadius, this.markerRadius).setPosition(position);
        solid.setMatrixAt(rank, placement);
        ghost.setMatrixAt(rank, placement);
        const label = labelSprite(String(rank + 1), this.markerRadius * 2.6);
        label.material.depthTest = !overPoints;
        this.labels.push({ sprite: label, anchor: position });
        this.markers.add(label);
      }
      solid.computeBoundingSphere();
      this.markerSpheres = solid;
      this.markers.add(ghost, solid);
    }
    this.scene.add(this.markers);

    this.pickMarker = new THREE.Mesh(
      new THREE.SphereGeometry(this.markerRadius * 0.7, 16, 12),
      new THREE.MeshBasicMaterial({ color: PICK_COLOUR, depthTest: false, depthWrite: false }),
    );
    this.pickMarker.renderOrder = 4;
    this.pickMarker.visible = false;
    this.scene.add(this.pickMarker);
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
    this.markers.visible = shown;
    this.requestRender();
  }

  showPick(vertex) {
    this.pickMarker.visible = vertex >= 0;
    if (vertex >= 0) this.pickMarker.position.copy(this.vertexPosition(vertex));
    this.requestRender();
  }

  // The vertex under the client point, from the nearest thing there: a marker's salient vertex,
  // the corner of a face nearest the hit, or a point; -1 when nothing is there.
  pick(clientX, clientY) {
    const bounds = this.renderer.domElement.getBoundingClientRect();
    const pointer = new THREE.Vector2(
      ((clientX - bounds.left) / bounds.width) * 2 - 1,
      -((clientY - bounds.top) / bounds.height) * 2 + 1,
    );
    this.raycaster.setFromCamera(pointer, this.camera);
    const markers = this.markers.visible ? this.markerSpheres : null;
    const [hit] = this.raycaster.intersectObjects([markers, this.surface, this.points].filter(Boolean), false);
    if (!hit) return -1;
    if (hit.object === markers) return this.data.salient[hit.instanceId];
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
      this.raycaster.set(origin.clone().addScaledVector(direction, this.markerRadius * 0.5), direction);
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
    const distance = Math.max(this.radius * 1.2, this.markerRadius * 12);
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

  resetView() {
    this.flight = null;
    // Closer than the bounding sphere needs: meshes are seldom round enough to fill it.
    const distance = (this.radius / Math.sin(THREE.MathUtils.degToRad(this.camera.fov / 2))) * 0.9;
    this.camera.near = this.radius * 1e-3;
    this.camera.far = this.radius * 100;
    this.camera.updateProjectionMatrix();
    this.camera.up.set(0, 1, 0);
    this.camera.position.copy(this.centre).addScaledVector(HOME_DIRECTION, distance);
    this.controls.target.copy(this.centre);
    this.controls.update();
    this.requestRender();
  }

  resize() {
    const width = Math.max(1, this.container.clientWidth);
    const height = Math.max(1, this.container.clientHeight);
    this.renderer.setSize(width, height);
    this.camera.aspect = width / height;
    this.camera.updateProjectionMatrix();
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

  render() {
    // A label stands beside its marker on the side away from the middle of the mesh on screen,
    // so that labels along the outline lie over the background, and a little towards the camera,
    // so that the surface around a visible marker does not cut it; the mesh still hides the
    // labels of hidden markers.
    const toCamera = new THREE.Vector3();
    const onScreen = new THREE.Vector3();
    const middle = this.centre.clone().project(this.camera);
    const pull = Math.max(this.markerRadius * 3, this.radius * 0.12);
    for (const { sprite, anchor } of this.labels) {
      onScreen.copy(anchor).project(this.camera);
      let dx = (onScreen.x - middle.x) * this.camera.aspect;
      let dy = onScreen.y - middle.y;
      const length = Math.hypot(dx, dy);
      [dx, dy] = length > 1e-6 ? [dx / length, dy / length] : [Math.SQRT1_2, Math.SQRT1_2];
      sprite.center.set(0.5 - dx, 0.5 - dy);
      toCamera.subVectors(this.camera.position, anchor).normalize();
      sprite.position.copy(anchor).addScaledVector(toCamera, pull);
    }
    this.renderer.render(this.scene, this.camera);
  }

  // The view as drawn now, on a new 2-D canvas of the same pixel size.
  capture() {
    this.render();
    const source = this.renderer.domElement;
    const canvas = document.createElement('canvas');
    canvas.width = source.width;
    canvas.height = source.height;
    canvas.getContext('2d').drawImage(source, 0, 0);
    return canvas;
  }
}
