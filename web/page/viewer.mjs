// The page's 3D view: a world's .glb (what --gltf writes) drawn with three.js, one mesh per block,
// with orbit controls; a block chosen in the list is lit up.
import {
  BufferAttribute, BufferGeometry, DirectionalLight, HemisphereLight, Mesh, MeshStandardMaterial,
  PerspectiveCamera, Scene, Sphere, WebGLRenderer, Box3, Vector3,
} from 'three';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';

const COMPONENTS = { SCALAR: 1, VEC2: 2, VEC3: 3, VEC4: 4 };
const ARRAYS = { 5121: Uint8Array, 5123: Uint16Array, 5125: Uint32Array, 5126: Float32Array };

// The meshes of a .glb: [{ name, positions, indices }], the indices of all its primitives joined.
export function meshesOfGlb(glb) {
  const view = new DataView(glb.buffer, glb.byteOffset, glb.byteLength);
  const jsonBytes = view.getUint32(12, true);
  const json = JSON.parse(new TextDecoder().decode(glb.subarray(20, 20 + jsonBytes)));
  const binStart = 20 + jsonBytes + 8;
  const accessor = (index) => {
    const { bufferView, byteOffset = 0, componentType, count, type } = json.accessors[index];
    const Type = ARRAYS[componentType];
    const from = binStart + (json.bufferViews[bufferView].byteOffset ?? 0) + byteOffset;
    // A copy, so that the array is aligned whatever the offset.
    return new Type(glb.slice(from, from + count * COMPONENTS[type] * Type.BYTES_PER_ELEMENT).buffer);
  };
  return (json.meshes ?? []).map((mesh) => {
    const positions = accessor(mesh.primitives[0].attributes.POSITION);
    const parts = mesh.primitives.map((primitive) => accessor(primitive.indices));
    const indices = new Uint32Array(parts.reduce((sum, part) => sum + part.length, 0));
    let at = 0;
    for (const part of parts) {
      indices.set(part, at);
      at += part.length;
    }
    return { name: mesh.name, positions, indices };
  });
}

const PALETTE = [0x8fb3ff, 0x9fd8b0, 0xf2c48d, 0xd7a6e8, 0x8fd6df, 0xe8a3a3, 0xc9d67f, 0xb7b7c9];
const HIGHLIGHT = 0xffd23f;

export class WorldView {
  constructor(canvas) {
    this.canvas = canvas;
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
    this.meshes = new Map();
    this.selected = null;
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

  // Shows the meshes of a .glb in place of what was shown.
  show(glb) {
    for (const mesh of this.meshes.values()) {
      this.scene.remove(mesh);
      mesh.geometry.dispose();
      mesh.material.dispose();
    }
    this.meshes.clear();
    this.selected = null;
    const bounds = new Box3();
    meshesOfGlb(glb).forEach(({ name, positions, indices }, index) => {
      const geometry = new BufferGeometry();
      geometry.setAttribute('position', new BufferAttribute(positions, 3));
      geometry.setIndex(new BufferAttribute(indices, 1));
      geometry.computeBoundingBox();
      const colour = PALETTE[index % PALETTE.length];
      const material = new MeshStandardMaterial({ color: colour, flatShading: true, side: 2, roughness: 0.85 });
      const mesh = new Mesh(geometry, material);
      mesh.userData.colour = colour;
      this.scene.add(mesh);
      this.meshes.set(name, mesh);
      bounds.union(geometry.boundingBox);
    });
    this.bounds = bounds.isEmpty() ? new Box3(new Vector3(-1, -1, -1), new Vector3(1, 1, 1)) : bounds;
    this.resetView();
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

  // Lights up the mesh of one block (its name as the .glb gives it), or none: drawn over the rest,
  // which fades, so that it shows wherever it lies.
  select(name) {
    this.selected = this.meshes.get(name) ?? null;
    for (const mesh of this.meshes.values()) {
      const chosen = mesh === this.selected;
      const { material } = mesh;
      material.color.set(chosen ? HIGHLIGHT : mesh.userData.colour);
      material.emissive.set(chosen ? HIGHLIGHT : 0x000000);
      material.emissiveIntensity = chosen ? 0.6 : 0;
      material.transparent = this.selected !== null && !chosen;
      material.opacity = material.transparent ? 0.25 : 1;
      material.depthTest = !chosen;
      material.needsUpdate = true;
      mesh.renderOrder = chosen ? 1 : 0;
    }
    this.draw();
  }

  draw() {
    this.renderer.render(this.scene, this.camera);
  }
}
