// The meshes of a world's .glb (what --gltf writes) as the 3D view draws them: each block's
// positions and indices in arrays of their own, and the bounds of them all. Read in the view's
// worker, so that the page's thread never parses a large export.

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
    // A copy, so that the array is aligned whatever the offset, and can be handed over alone.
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

// The box around every position of `meshes`: { min: [x, y, z], max: [x, y, z] }, or null when they
// have no vertex.
export function boundsOfMeshes(meshes) {
  const min = [Infinity, Infinity, Infinity];
  const max = [-Infinity, -Infinity, -Infinity];
  for (const { positions } of meshes) {
    for (let at = 0; at + 2 < positions.length; at += 3) {
      for (let axis = 0; axis < 3; axis++) {
        const value = positions[at + axis];
        if (value < min[axis]) min[axis] = value;
        if (value > max[axis]) max[axis] = value;
      }
    }
  }
  return min[0] <= max[0] ? { min, max } : null;
}
