// The page's 3D view: a world's .glb (what --gltf writes) drawn with three.js, one mesh per block,
// with orbit controls; a block chosen in the list is lit up. The view is built without holding up
// the page: a worker reads the .glb and hands over each block's arrays in batches, and each frame
// joins the blocks that fit in a few milliseconds into one mesh (each block in its colour) and
// draws what it has. One draw per slice of blocks, not per block, keeps a frame of a world of
// thousands of blocks short where WebGL draws in software.
import {
  BufferAttribute, BufferGeometry, Color, DirectionalLight, HemisphereLight, Mesh, MeshStandardMaterial,
  PerspectiveCamera, Scene, Sphere, WebGLRenderer, Box3, Vector3,
} from 'three';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';

const PALETTE = [0x8fb3ff, 0x9fd8b0, 0xf2c48d, 0xd7a6e8, 0x8fd6df, 0xe8a3a3, 0xc9d67f, 0xb7b7c9];
const HIGHLIGHT = 0xffd23f;
// What one frame adds at most: the meshes that fit in this time, and this much geometry (which the
// frame's drawing sends to the graphics card), though always one mesh.
const SLICE_MILLISECONDS = 8;
const SLICE_BYTES = 4 << 20;
// The name under which each frame's slice of the building is marked with User Timing.
const VIEW_SLICE = 'bspconvert view slice';
const WHOLE = new Box3(new Vector3(-1, -1, -1), new Vector3(1, 1, 1));

export class WorldView {
  // `startWorker` starts a worker of the page, which reads a .glb's meshes (type 'meshes').
  constructor(canvas, startWorker) {
    this.canvas = canvas;
    this.startWorker = startWorker;
    this.renderer = new WebGLRenderer({ canvas, antialias: true, preserveDrawingBuffer: true });
    this.renderer.setClearColor(0x1b2233);
    this.scene = new Scene();
    this.scene.add(new HemisphereLight(0xffffff, 0x404656, 1.6));
    const sun = new DirectionalLight(0xffffff, 1.4);
    sun.position.set(1, 2, 1.5);
    this.scene.add(sun);
    this.camera = new PerspectiveCamera(50, 1, 0.01, 1000);
    this.controls = new OrbitControls(this.camera, canvas);
    this.controls.listenToKeyEvents(canvas);
    this.controls.addEventListener('change', () => this.draw());
    // The meshes drawn, each the blocks of one slice, with one material that fades them all while a
    // block is lit up; where each block lies in them, by its name as the .glb gives it.
    this.meshes = [];
    this.material = new MeshStandardMaterial({ vertexColors: true, flatShading: true, side: 2, roughness: 0.85 });
    this.blocks = new Map();
    this.chosen = null;  // the name of the block chosen, which may not have come yet
    // The block lit up: its geometry drawn again, over the rest.
    this.highlight = null;
    this.highlightMaterial = new MeshStandardMaterial({ color: HIGHLIGHT, emissive: HIGHLIGHT, emissiveIntensity: 0.6,
                                                        flatShading: true, side: 2, roughness: 0.85, depthTest: false });
    this.bounds = WHOLE.clone();
    this.building = null;
    new ResizeObserver(() => this.resize()).observe(canvas);
  }

  resize() {
    const width = this.canvas.clientWidth;
    const height = this.canvas.clientHeight;
    if (width === 0 || height === 0) return;
    this.renderer.setPixelRatio(window.devicePixelRatio || 1);
    this.renderer.setSize(width, height, false);
    this.camera.aspect = width / height;
    this.camera.updateProjectionMatrix();
    this.draw();
  }

  // Takes away the meshes shown, and stops the building of a view under way.
  clear() {
    const building = this.building;
    this.building = null;
    if (building) {
      building.worker.terminate();
      cancelAnimationFrame(building.frame);
      building.finish(false);
    }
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

  // Shows the meshes of a .glb (a Blob) in place of what was shown, a slice per frame. Resolves to
  // true once every mesh is drawn, to false if another world (or none) is shown first; rejects if
  // the .glb cannot be read.
  show(glb) {
    this.clear();
    return new Promise((resolve, reject) => {
      const building = { worker: this.startWorker(), queue: [], next: 0, done: false, frame: 0, finish: resolve,
                         added: 0, drawn: 0 };
      this.building = building;
      const fail = (message) => {
        if (this.building !== building) return;
        this.building = null;
        building.worker.terminate();
        cancelAnimationFrame(building.frame);
        reject(new Error(`the 3D view could not read the geometry: ${message}`));
      };
      building.worker.onmessage = ({ data }) => {
        if (this.building !== building) return;
        if (data.type === 'bounds') {
          const { bounds } = data;
          this.bounds = bounds ? new Box3(new Vector3(...bounds.min), new Vector3(...bounds.max)) : WHOLE.clone();
          this.resetView();
        } else if (data.type === 'meshes') {
          building.queue.push(...data.meshes);
        } else if (data.type === 'meshes-done') {
          building.done = true;
        } else if (data.type === 'crashed') {
          fail(data.message);
          return;
        }
        if (building.frame === 0) building.frame = requestAnimationFrame(() => this.step(building));
      };
      building.worker.onerror = (event) => {
        event.preventDefault();
        fail(event.message || 'the worker stopped');
      };
      building.worker.postMessage({ type: 'meshes', glb });
    });
  }

  // One frame of the building: the meshes that fit added, and the view drawn.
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
    // Each drawing draws every block that has come, and with software WebGL a drawing of a large
    // world takes far longer than its slice: the first slice is drawn, for a first look, and then
    // the world once whole, so that the building draws little more than the whole world once.
    building.added += bytes;
    const whole = building.done && building.next === building.queue.length;
    if (whole || (building.drawn === 0 && building.added > 0)) {
      this.draw();
      building.drawn = building.added;
    }
    performance.measure(VIEW_SLICE, { start, end: performance.now() });
    if (building.next < building.queue.length) {
      building.frame = requestAnimationFrame(() => this.step(building));
    } else if (building.done) {
      this.building = null;
      building.worker.terminate();
      building.finish(true);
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
    this.resize();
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

  draw() {
    this.renderer.render(this.scene, this.camera);
  }
}
