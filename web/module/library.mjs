// The library for JavaScript: convert, inspect, export and import glTF over the WebAssembly module that
// web/binding/bindings.cpp builds. Shared by the package (web/package/bspconvert.mjs) and the page
// (web/page/page.mjs and its worker, worker.mjs); each gives it the way to load the module.
//
// The module runs one call at a time on the calling thread, synchronously: the bytes go into its
// memory, the call runs, and what it produced is copied out before the next call.

// A file that cannot be converted or read: `kind` and `message` are those of the console
// program's report ("compressed data error", "Error (incorrect header check) in the compressed
// world").
export class BspconvertError extends Error {
  constructor(kind, message) {
    super(message);
    this.name = 'BspconvertError';
    this.kind = kind;
  }
}

// The stages of bspconvert::Progress::Stage, as the bindings pass them.
const CONVERTING = 0;

const DONE = 0;
const FAILED = 1;
const CALLBACK_THREW = 2;

function toBytes(input) {
  if (input instanceof Uint8Array) return input;
  if (ArrayBuffer.isView(input)) return new Uint8Array(input.buffer, input.byteOffset, input.byteLength);
  if (input instanceof ArrayBuffer || (typeof SharedArrayBuffer === 'function' && input instanceof SharedArrayBuffer))
    return new Uint8Array(input);
  throw new TypeError('bspconvert: a file\'s bytes are a Uint8Array, an ArrayBuffer or another ArrayBuffer view');
}

function joined(pieces) {
  if (pieces.length === 1) return pieces[0];
  const whole = new Uint8Array(pieces.reduce((sum, piece) => sum + piece.length, 0));
  let at = 0;
  for (const piece of pieces) {
    whole.set(piece, at);
    at += piece.length;
  }
  return whole;
}

// `loadModule` gives a promise of the instantiated module; it is called once, at the first call
// (again after a load that failed).
export function createLibrary(loadModule) {
  let loading = null;
  function moduleReady() {
    loading ??= loadModule().catch((error) => {
      loading = null;
      throw error;
    });
    return loading;
  }

  // Runs one binding on `input` in the module's memory: in a buffer of bsp_web_room's that the call
  // reads, or (`taken`) in the buffer of bsp_web_input that the call takes over. Output bytes that
  // the call hands over are collected; the report is parsed. Rejects with BspconvertError, or with
  // what a progress callback threw.
  async function run(input, call, { onProgress, taken = false } = {}) {
    const bytes = toBytes(input);
    const module = await moduleReady();
    const pieces = [];
    let thrown = null;
    module.bspOutput = (at, size) => {
      const from = at >>> 0;
      pieces.push(module.HEAPU8.slice(from, from + (size >>> 0)));
    };
    module.bspProgress = (stage, slot, slotCount, percent) => {
      try {
        onProgress(stage === CONVERTING ? { stage: 'converting', percent, slot, slotCount } : { stage: 'compressing', percent });
        return 0;
      } catch (error) {
        thrown = { error };
        return 1;
      }
    };
    let status;
    const at = (taken ? module._bsp_web_input(bytes.length) : module._bsp_web_room(bytes.length)) >>> 0;
    if (at === 0 && bytes.length > 0) throw reportedFailure(module);
    try {
      module.HEAPU8.set(bytes, at);
      status = call(module, at, bytes.length);
    } finally {
      if (!taken) module._free(at);
      module.bspOutput = null;
      module.bspProgress = null;
    }
    if (status === CALLBACK_THREW) throw thrown.error;
    const report = JSON.parse(module.UTF8ToString(module._bsp_web_report()));
    if (status !== DONE) throw new BspconvertError(report.kind, report.message);
    return { report, output: pieces.length > 0 ? joined(pieces) : new Uint8Array(0) };
  }

  // The failure that the last call reported.
  function reportedFailure(module) {
    const report = JSON.parse(module.UTF8ToString(module._bsp_web_report()));
    return new BspconvertError(report.kind, report.message);
  }

  // A conversion's result from its report and output.
  async function conversionOf(report, output, name) {
    return {
      output,
      outputName: name === undefined ? undefined : (await outputNames(String(name))).converted,
      remarks: report.remarks,
      warnings: report.warnings,
      inputWasContainer: report.inputWasContainer,
      blocksConverted: report.blocksConverted,
      slotsSkipped: report.slotsSkipped,
      worldBytes: report.worldBytes,
    };
  }

  // Runs `call` on the module with `text` in its memory as UTF-8, NUL-terminated; gives what it returns.
  async function withText(text, call) {
    const module = await moduleReady();
    const size = module.lengthBytesUTF8(text) + 1;
    const at = module._malloc(size) >>> 0;
    try {
      module.stringToUTF8(text, at, size);
      return call(module, at);
    } finally {
      module._free(at);
    }
  }

  function outputNames(name) {
    return withText(name, (module, at) => {
      if (module._bsp_web_output_names(at) !== DONE) throw new Error('bspconvert: no output name for ' + name);
      return JSON.parse(module.UTF8ToString(module._bsp_web_report()));
    });
  }

  // Whether a folder's file of this name is a world file, by the console program's rule.
  function isWorldFileName(name) {
    return withText(String(name), (module, at) => module._bsp_web_is_world_file_name(at) !== 0);
  }

  return {
    async convert(input, { name, onProgress } = {}) {
      const tells = typeof onProgress === 'function';
      const { report, output } = await run(input, (module) => module._bsp_web_convert(tells ? 1 : 0),
                                           { onProgress, taken: true });
      return conversionOf(report, output, name);
    },
    // The conversion with the blocks that the .glb names replaced: the .glb waits in a buffer of
    // its own while the world goes in as convert's input does.
    async importGltf(input, glb, { name, onProgress } = {}) {
      const tells = typeof onProgress === 'function';
      const glbBytes = toBytes(glb);
      toBytes(input);
      const module = await moduleReady();
      const glbAt = module._bsp_web_room(glbBytes.length) >>> 0;
      if (glbAt === 0) throw reportedFailure(module);
      let result;
      try {
        module.HEAPU8.set(glbBytes, glbAt);
        result = await run(input, (module) => module._bsp_web_import_gltf(glbAt, glbBytes.length, tells ? 1 : 0),
                           { onProgress, taken: true });
      } finally {
        module._free(glbAt);
      }
      return { ...(await conversionOf(result.report, result.output, name)), replacedBlocks: result.report.replacedBlocks };
    },
    async inspect(input) {
      return (await run(input, (module, at, size) => module._bsp_web_inspect(at, size))).report;
    },
    async exportGltf(input) {
      return (await run(input, (module, at, size) => module._bsp_web_export_gltf(at, size))).output;
    },
    async exportGltfReport(input) {
      const { report, output } = await run(input, (module, at, size) => module._bsp_web_export_gltf(at, size));
      return { glb: output, ...report };
    },
    outputNames,
    isWorldFileName,
    async moduleVersion() {
      const module = await moduleReady();
      return module.UTF8ToString(module._bsp_web_version());
    },
  };
}
