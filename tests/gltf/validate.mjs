// Validates .glb files with the Khronos glTF validator.
//   node validate.mjs FILE.glb...
// Prints one line per file: its name, the validator's error, warning and info counts, and what the
// file holds by its own JSON (meshes, primitives, vertices summed over primitives, triangles).
// Exits with 1 when a file has an error, or a warning while it holds geometry.
import { readFile } from 'node:fs/promises';
import validator from 'gltf-validator';

function contents(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const jsonLength = view.getUint32(12, true);
  const json = JSON.parse(new TextDecoder().decode(bytes.subarray(20, 20 + jsonLength)));
  let primitives = 0, vertices = 0, triangles = 0;
  for (const mesh of json.meshes ?? []) {
    for (const primitive of mesh.primitives) {
      primitives += 1;
      vertices += json.accessors[primitive.attributes.POSITION].count;
      triangles += json.accessors[primitive.indices].count / 3;
    }
  }
  return { meshes: (json.meshes ?? []).length, primitives, vertices, triangles };
}

let failed = false;
for (const file of process.argv.slice(2)) {
  const bytes = new Uint8Array(await readFile(file));
  const report = await validator.validateBytes(bytes, { maxIssues: 100 });
  const { numErrors, numWarnings, numInfos } = report.issues;
  const held = contents(bytes);
  console.log(`${file}: errors ${numErrors}, warnings ${numWarnings}, infos ${numInfos}; ` +
              `meshes ${held.meshes}, primitives ${held.primitives}, vertices ${held.vertices}, ` +
              `triangles ${held.triangles}`);
  if (numErrors > 0 || (numWarnings > 0 && held.meshes > 0)) {
    failed = true;
    for (const issue of report.issues.messages)
      console.log(`  ${['error', 'warning', 'info', 'hint'][issue.severity]} ${issue.code} ${issue.pointer ?? ''}: ${issue.message}`);
  }
}
process.exit(failed ? 1 : 0);
