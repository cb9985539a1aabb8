// The 3D view's worker: a world's .glb (what --gltf writes) read and drawn here with three.js, on
// the view's canvas handed over as an OffscreenCanvas, so that neither reading a large export nor
// drawing it (with software WebGL, a world of thousands of blocks takes seconds to draw) ever holds
// up the page. The page forwards the canvas's size and its pointer, wheel and key events, which
// the orbit controls take from a stand-in for the canvas.
//   from the page: canvas, size, event, show (id, glb: a Blob), clear, select (name), reset
//   to the page:   shown (id): every block drawn; failed (id, message): the .glb could not be read
import {
  BufferAttribute, BufferGeometry, Color, DirectionalLight, HemisphereLight, Mesh, MeshStandardMaterial,
  PerspectiveCamera, Scene, Sphere, WebGLRenderer, Box3, Vector3,
} from 'three';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';
import { boundsOfMeshes, meshesOfGlb } from './glb_meshes.mjs';

const PALETTE = [0x8fb3ff, 0x9fd8b0, 0xf2c48d, 0xd7a6e8, 0x8fd6df, 0xe8a3a3, 0xc9d67f, 0xb7b7c9];
const HIGHLIGHT = 0xffd23f;
// What one step of the building adds at most: the meshes that fit in this time and this much
// geometry, though always one mesh. Between steps the page's messages (another world, a block
// chosen) are taken.
const SLICE_MILLISECONDS = 8;
const SLICE_BYTES = 4 << 20;
const WHOLE = new Box3(new Vector3(-1, -1, -1), new Vector3(1, 1, 1));

// A frame of the worker where it has one (Chromium's workers do), a timer elsewhere.
const nextFrame = self.requestAnimationFrame?.bind(self) ?? ((callback) => setTimeout(callback, 16));
const cancelFrame = self.cancelAnimationFrame?.bind(self) ?? clearTimeout;

// What the orbit controls ask of their element, answered for the canvas on the page: its size and
// place, and the events the page forwards. The document's listeners (moves and releases while
// dragging, the Control key) are the canvas's own here: the page captures the pointer on a press,
// so they all come from the canvas.
class CanvasStandIn extends EventTarget {
  constructor() {
    super();
    this.style = {};
    this.rect = { left: 0, top: 0, width: 0, height: 0 };
    this.ownerDocument = this;
  }
  get clientWidth() { return this.rect.width; }
  get clientHeight() { return this.rect.height; }
  getBoundingClientRect() {
    const { left, top, width, height } = this.rect;
    return { left, top, width, height, x: left, y: top, right: left + width, bottom: top + height };
  }
  getRootNode() { return this; }
  setPointerCapture() {}
  releasePointerCapture() {}
  hasPointerCapture() { return false; }
  focus() {}
  // One event that the page forwarded: its fields, and the calls that the controls make on it.
  dispatch({ type, ...fields }) {
    const event = new Event(type, { cancelable: true });
    Object.assign(event, fields);
    event.preventDefault = () => {};
    event.stopPropagation = () => {};
    this.dispatchEvent(event);
  }
}

class WorldView {
  constructor(canvas) {
    this.canvas = canvas;
    this.element = new CanvasStandIn();
    this.renderer = new WebGLRenderer({ canvas, antialias: true, preserveDrawingBuffer: true });
    this.renderer.setClearColor(0x1b2233);
    this.scene = new Scene();
    this.scene.add(new HemisphereLight(0xffffff, 0x404656, 1.6));
    const sun = new DirectionalLight(0xffffff, 1.4);
    sun.position.set(1, 2, 1.5);
    this.scene.add(sun);
    this.camera = new PerspectiveCamera(50, 1, 0.01, 1000);
    this.controls = new OrbitControls(this.camera, this.element);
    this.controls.listenToKeyEvents(this.element);
    this.controls.addEventListener('change', () => this.draw());
    // The meshes drawn, each the blocks of one slice, with one material that fades them all while a
    // block is lit up; where each block lies in them, by its name as the .glb gives it.
    this.meshes = [];
    this.material = new MeshStandardMaterial({ vertexColors: true, flatShading: true, side: 2, roughness: 0.85 });
    this.blocks = new Map();
    this.chosen = null;  // the name of the block chosen, which may not have come yet
    this.highlight = null;
    this.highlightMaterial = new MeshStandardMaterial({ color: HIGHLIGHT, emissive: HIGHLIGHT, emissiveIntensity: 0.6,
                                                        flatShading: true, side: 2, roughness: 0.85, depthTest: false });
    this.bounds = WHOLE.clone();
    this.building = null;
    this.drawing = 0;  // the frame that draws next, if one is asked for
  }

  resize({ left, top, width, height, pixelRatio }) {
    const same = width === this.element.rect.width && height === this.element.rect.height &&
                 pixelRatio === this.renderer.getPixelRatio();
    this.element.rect = { left, top, width, height };
    // A canvas given its size again is cleared: only a new size is set.
    if (same || width === 0 || height === 0) return;
    this.renderer.setPixelRatio(pixelRatio);
    this.renderer.setSize(width, height, false);
    this.camera.aspect = width / height;
    this.camera.updateProjectionMatrix();
    this.draw();
  }

  // Takes away the meshes shown, and stops the building under way.
  clear() {
    if (this.building) cancelFrame(this.building.frame);
    this.building = null;
    for (const mesh of this.meshes) {
      this.scene.remove(mesh);
      mesh.geometry.dispose();
    }
    this.meshes = [];
    this.blocks.clear();
    this.chosen = null;
    this.litUp();
    this.draw();
  }

  // Reads the .glb and shows its meshes in place of what was shown, a slice per frame; `done` is
  // told once every mesh is drawn, unless another world (or none) is shown first. Throws if the
  // .glb cannot be read.
  async show(glb, done) {
    this.clear();
    const building = { queue: null, next: 0, frame: 0, added: 0, drawn: 0, done };
    this.building = building;
    const bytes = new Uint8Array(await glb.arrayBuffer());
    if (this.building !== building) return;
    try {
      building.queue = meshesOfGlb(bytes).map((mesh, index) => ({ ...mesh, index }));
    } catch (error) {
      this.building = null;
      throw error;
    }
    const bounds = boundsOfMeshes(building.queue);
    this.bounds = bounds ? new Box3(new Vector3(...bounds.min), new Vector3(...bounds.max)) : WHOLE.clone();
    this.resetView();
    building.frame = nextFrame(() => this.step(building));
  }

  // One step of the building: the meshes that fit added. The first slice is drawn, for a first
  // look, and then the world once whole: each drawing draws every block that has come, and with
  // software WebGL a drawing of a large world takes far longer than a slice.
  step(building) {
    building.frame = 0;
    if (this.building !== building) return;
    const start = performance.now();
    const slice = [];
    let bytes = 0;
    while (building.next < building.queue.length && (bytes === 0 ||
           (bytes < SLICE_BYTES && performance.now() - start < SLICE_MILLISECONDS))) {
      const mesh = building.queue[building.next];
      building.queue[building.next++] = null;
      bytes += mesh.positions.byteLength + mesh.indices.byteLength;
      slice.push(mesh);
    }
    if (slice.length > 0) this.add(slice);
    building.added += bytes;
    const whole = building.next === building.queue.length;
    if (whole || (building.drawn === 0 && building.added > 0)) {
      this.render();
      building.drawn = building.added;
    }
    if (!whole) {
      building.frame = nextFrame(() => this.step(building));
    } else {
      this.building = null;
      building.done();
    }
  }

  // Joins the blocks of one slice into a mesh: their positions one after another, each vertex in
  // its block's colour, their indices moved to where their block's vertices now lie.
  add(slice) {
    const vertices = slice.reduce((sum, { positions }) => sum + positions.length / 3, 0);
    const positions = new Float32Array(vertices * 3);
    const colours = new Float32Array(vertices * 3);
    const indices = new Uint32Array(slice.reduce((sum, block) => sum + block.indices.length, 0));
    const geometry = new BufferGeometry();
    const colour = new Color();
    let vertex = 0;
    let at = 0;
    let chosenCame = false;
    for (const block of slice) {
      const count = block.positions.length / 3;
      positions.set(block.positions, vertex * 3);
      colour.set(PALETTE[block.index % PALETTE.length]);
      for (let v = vertex; v < vertex + count; v++) colour.toArray(colours, v * 3);
      for (let i = 0; i < block.indices.length; i++) indices[at + i] = block.indices[i] + vertex;
      this.blocks.set(block.name, { geometry, vertex, vertices: count, index: at, indices: block.indices.length });
      chosenCame ||= block.name === this.chosen;
      vertex += count;
      at += block.indices.length;
    }
    geometry.setAttribute('position', new BufferAttribute(positions, 3));
    geometry.setAttribute('color', new BufferAttribute(colours, 3));
    geometry.setIndex(new BufferAttribute(indices, 1));
    geometry.computeBoundingSphere();
    const mesh = new Mesh(geometry, this.material);
    this.scene.add(mesh);
    this.meshes.push(mesh);
    if (chosenCame) this.litUp();
  }

  resetView() {
    const sphere = this.bounds.getBoundingSphere(new Sphere());
    const radius = Math.max(sphere.radius, 1e-3);
    const distance = radius / Math.sin((this.camera.fov * Math.PI) / 360) * 1.1;
    this.camera.near = distance / 1000;
    this.camera.far = distance * 10;
    this.camera.position.copy(sphere.center).add(new Vector3(0.6, 0.5, 0.8).normalize().multiplyScalar(distance));
    this.camera.updateProjectionMatrix();
    this.controls.target.copy(sphere.center);
    this.controls.keyPanSpeed = radius / 20;
    this.controls.update();
    this.draw();
  }

  // Lights up one block (its name as the .glb gives it), or none: drawn over the rest, which
  // fades, so that it shows wherever it lies. A block that has not come yet is lit up when it comes.
  select(name) {
    this.chosen = name;
    this.litUp();
    this.draw();
  }

  // Puts the highlight where the chosen block lies, if it has come.
  litUp() {
    if (this.highlight) {
      this.scene.remove(this.highlight);
      this.highlight.geometry.dispose();
      this.highlight = null;
    }
    const block = this.blocks.get(this.chosen);
    this.material.transparent = block !== undefined;
    this.material.opacity = block ? 0.25 : 1;
    this.material.needsUpdate = true;
    if (!block) return;
    const joined = block.geometry;
    const geometry = new BufferGeometry();
    geometry.setAttribute('position', new BufferAttribute(
      joined.getAttribute('position').array.slice(block.vertex * 3, (block.vertex + block.vertices) * 3), 3));
    geometry.setIndex(new BufferAttribute(
      joined.getIndex().array.slice(block.index, block.index + block.indices).map((index) => index - block.vertex), 1));
    this.highlight = new Mesh(geometry, this.highlightMaterial);
    this.highlight.renderOrder = 1;
    this.scene.add(this.highlight);
  }

  // Asks for a drawing in the next frame: the events of one frame (a drag's moves) draw once.
  draw() {
    this.drawing ||= nextFrame(() => {
      this.drawing = 0;
      this.render();
    });
  }

  render() {
    if (this.drawing) cancelFrame(this.drawing);
    this.drawing = 0;
    this.renderer.render(this.scene, this.camera);
  }
}

let view = null;
self.onmessage = ({ data }) => {
  switch (data.type) {
    case 'canvas':
      view = new WorldView(data.canvas);
      view.resize(data.size);
      break;
    case 'size':
      view.resize(data.size);
      break;
    case 'event':
      view.element.dispatch(data.event);
      break;
    case 'show':
      view.show(data.glb, () => self.postMessage({ type: 'shown', id: data.id })).catch((error) => {
        self.postMessage({ type: 'failed', id: data.id, message: String(error?.message ?? error) });
      });
      break;
    case 'clear':
      view.clear();
      break;
    case 'select':
      view.select(data.name);
      break;
    case 'reset':
      view.resetView();
      break;
  }
};
