// The library for JavaScript: convert, inspect, export and import glTF over the WebAssembly module that
// web/binding/bindings.cpp builds. Shared by the package (web/package/bspconvert.mjs) and the page
// (web/page/page.mjs and its worker, worker.mjs); each gives it the way to load the module.
//
// The module runs one call at a time on the calling thread, synchronously: the bytes go into its
// memory, the call runs, and what it produced is copied out before the next call. A conversion
// offers the chunks of its world to compression workers where the front end can start them
// (deflate_pool.mjs); the container is complete once the last of them is back.
import { createDeflatePool } from './deflate_pool.mjs';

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
const COMPRESSION_BEGINS = 1;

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

// The most workers a conversion takes, as the console program's --threads.
const MAX_THREADS = 256;

// The workers a conversion asks for: `threads` as given (at most MAX_THREADS), or one per core
// when it is 0 or not given.
function threadCount(threads, defaultThreads) {
  if (threads === undefined || threads === 0) return Math.min(Math.max(1, defaultThreads?.() ?? 1), MAX_THREADS);
  if (!Number.isInteger(threads) || threads < 0)
    throw new TypeError(`bspconvert: threads is a whole number of workers, 0 or more (0: one per core), not ${threads}`);
  return Math.min(threads, MAX_THREADS);
}

// `loadModule` gives a promise of the instantiated module; it is called once, at the first call
// (again after a load that failed). `startWorker` (optional) starts a compression worker
// (deflate_pool.mjs), `defaultThreads` gives the number of cores.
export function createLibrary(loadModule, { startWorker, defaultThreads } = {}) {
  let pool = null;
  let loading = null;
  function moduleReady() {
    loading ??= loadModule().catch((error) => {
      loading = null;
      throw error;
    });
    return loading;
  }

  // The compression of one conversion on `threads` workers: a job of the pool, or null when no
  // worker can be had (the calling thread compresses). One is none, as the console program's
  // --threads 1: the calling thread does the work itself, with no copies and no messages.
  // `chunkDone` as deflate_pool.mjs's job.
  function compressionJob(threads, chunkDone) {
    if (!startWorker || threads <= 1) return null;
    pool ??= createDeflatePool(startWorker);
    return pool.job(threads, chunkDone);
  }

  // Runs one binding on `input` in the module's memory: in a buffer of bsp_web_room's that the call
  // reads, or (`taken`) in the buffer of bsp_web_input that the call takes over. Output bytes that
  // the call hands over are collected; the report is parsed. A conversion (`threads`) offers its
  // chunks to that many workers: call(module, at, size, offersChunks). Rejects with
  // BspconvertError, with what a progress callback threw, or with a worker's failure.
  async function run(input, call, { onProgress, taken = false, threads = 0 } = {}) {
    const bytes = toBytes(input);
    const module = await moduleReady();
    const pieces = [];
    let thrown = null;
    // The compression's share as the workers' chunks come back: told once the compression has
    // begun (after every slot, as the calling thread tells it), then as it grows.
    let worldBytes = -1;
    let compressedBytes = 0;
    let compressionBegun = false;
    let told = -1;
    const tellPercent = (percent) => {
      if (percent <= told) return;
      told = percent;
      onProgress({ stage: 'compressing', percent });
    };
    const tellCompression = () => {
      if (!compressionBegun || !onProgress || worldBytes < 0) return;
      tellPercent(worldBytes === 0 ? 100 : Math.floor((compressedBytes * 100) / worldBytes));
    };
    const job = compressionJob(threads, (chunkBytes) => {
      compressedBytes += chunkBytes;
      tellCompression();
    });
    module.bspOutput = (at, size) => {
      const from = at >>> 0;
      pieces.push(module.HEAPU8.slice(from, from + (size >>> 0)));
    };
    module.bspProgress = (stage, slot, slotCount, percent) => {
      try {
        if (stage === CONVERTING) {
          onProgress({ stage: 'converting', percent, slot, slotCount });
        } else if (!job) {
          onProgress({ stage: 'compressing', percent });
        } else if (stage === COMPRESSION_BEGINS) {
          compressionBegun = true;
          onProgress({ stage: 'compressing', percent: 0 });
          told = 0;
          tellCompression();
        } else if (worldBytes < 0) {
          tellPercent(percent); // nothing offered (a small world): the calling thread's share
        }
        return 0;
      } catch (error) {
        thrown = { error };
        return 1;
      }
    };
    module.bspOfferChunk = (at, size, offset, world) => {
      try {
        worldBytes = world;
        const from = at >>> 0;
        const id = job.offer(module.HEAPU8.subarray(from, from + size), offset + size === world);
        if (id === 0) {
          compressedBytes += size; // the calling thread compresses it now
          tellCompression();
          return 1;
        }
        pieces.push({ id });
        return 0;
      } catch (error) {
        thrown = { error };
        return 2;
      }
    };
    let status;
    const at = (taken ? module._bsp_web_input(bytes.length) : module._bsp_web_room(bytes.length)) >>> 0;
    if (at === 0 && bytes.length > 0) {
      job?.abandon();
      throw reportedFailure(module);
    }
    try {
      module.HEAPU8.set(bytes, at);
      status = call(module, at, bytes.length, job ? 1 : 0);
    } finally {
      if (!taken) module._free(at);
      module.bspOutput = null;
      module.bspProgress = null;
      module.bspOfferChunk = null;
      if (status !== DONE) job?.abandon();
    }
    if (status === CALLBACK_THREW) {
      // A worker's failure heard during the call is the same failure as one heard after it.
      if (thrown.error?.workerReport) throw new BspconvertError(thrown.error.workerReport.kind, thrown.error.workerReport.message);
      throw thrown.error;
    }
    const report = JSON.parse(module.UTF8ToString(module._bsp_web_report()));
    if (status !== DONE) throw new BspconvertError(report.kind, report.message);
    if (job) {
      let compressed;
      try {
        compressed = await job.finished();
      } catch (error) {
        if (error?.workerReport) throw new BspconvertError(error.workerReport.kind, error.workerReport.message);
        throw error;
      }
      for (let i = 0; i < pieces.length; ++i) if (!(pieces[i] instanceof Uint8Array)) pieces[i] = compressed.get(pieces[i].id);
    }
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
    async convert(input, { name, onProgress, threads } = {}) {
      const tells = typeof onProgress === 'function';
      const workers = threadCount(threads, defaultThreads);
      const { report, output } = await run(input, (module, at, size, offers) => module._bsp_web_convert(tells ? 1 : 0, offers),
                                           { onProgress, taken: true, threads: workers });
      return conversionOf(report, output, name);
    },
    // The conversion with the blocks that the .glb names replaced: the .glb waits in a buffer of
    // its own while the world goes in as convert's input does.
    async importGltf(input, glb, { name, onProgress, threads } = {}) {
      const tells = typeof onProgress === 'function';
      const workers = threadCount(threads, defaultThreads);
      const glbBytes = toBytes(glb);
      toBytes(input);
      const module = await moduleReady();
      const glbAt = module._bsp_web_room(glbBytes.length) >>> 0;
      if (glbAt === 0) throw reportedFailure(module);
      let result;
      try {
        module.HEAPU8.set(glbBytes, glbAt);
        result = await run(input, (module, at, size, offers) =>
          module._bsp_web_import_gltf(glbAt, glbBytes.length, tells ? 1 : 0, offers),
                           { onProgress, taken: true, threads: workers });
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
