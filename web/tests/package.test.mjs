// The JavaScript package against the console program of the Linux build, on the generated worlds
// (plain, in the container, adversarial, damaged): the same output bytes and names, warnings,
// error kinds and texts, --info --json objects, .glb bytes and worlds with their export put back; its bin (the console program built
// for Node.js) against the program, run for run; and its npm pack tarball installed and used. Its
// compression workers: the program's bytes on 1, 2, 3 and 8 of them, Node.js left free to exit, a
// worker that dies reported, and the pool's budget, start and failures over workers the test drives.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join, relative } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { MessageChannel, receiveMessageOnPort, Worker } from 'node:worker_threads';

import { copyOfWorlds, prepareWorlds, reportsOf, run, runNative, web, worldsDir } from './common.mjs';

const names = prepareWorlds();
const sourceDir = fileURLToPath(new URL('..', import.meta.url));
// The module as the package's workers are given it.
const compiledCore = await WebAssembly.compile(readFileSync(join(web, 'cmake', 'web', 'binding', 'bspconvert-core.wasm')));
const bspconvert = await import(pathToFileURL(join(web, 'package', 'bspconvert.mjs')));
const { BspconvertError, convert, exportGltf, exportGltfReport, importGltf, inspect, isWorldFileName, outputNames, version } =
  bspconvert;

const scratch = [];
const scratchCopy = (label) => {
  const dir = copyOfWorlds(label);
  scratch.push(dir);
  return dir;
};
after(() => {
  for (const dir of scratch) rmSync(dir, { recursive: true, force: true });
});

// The package's promise as { value } or { error }.
const settle = (promise) => promise.then((value) => ({ value }), (error) => ({ error }));

// The failure that a native run reported for `name` (the file it names), as the package reports it.
function nativeFailure(stderr, name) {
  const failures = reportsOf(stderr).filter((report) => report.kind !== 'warning' && report.kind !== 'note');
  assert.equal(failures.length, 1, stderr);
  assert.equal(failures[0].path, name);
  return { kind: failures[0].kind, message: failures[0].message };
}

function assertSameFailure(outcome, expected) {
  assert.ok(outcome.error instanceof BspconvertError, `the package did not fail as the program did: ${outcome.error ?? 'it succeeded'}`);
  assert.ok(outcome.error instanceof Error);
  assert.deepEqual({ kind: outcome.error.kind, message: outcome.error.message }, expected);
}

describe('each world through the package and through the program', () => {
  let dir;
  before(() => {
    dir = scratchCopy('package');
  });

  for (const name of names) {
    test(name, async (t) => {
      const bytes = readFileSync(join(worldsDir, name));

      await t.test('convert: the saved bytes, the output name and the warnings, or the error', async () => {
        const nativeRun = runNative(['--no-wait', name], dir);
        const outcome = await settle(convert(bytes, { name }));
        if (nativeRun.status !== 0) {
          assert.equal(nativeRun.status, 1);
          assertSameFailure(outcome, nativeFailure(nativeRun.stderr, name));
          return;
        }
        assert.ok(outcome.value, `the program converted it, the package failed: ${outcome.error}`);
        const { output, outputName, warnings, remarks: told } = outcome.value;
        const saved = /File saved as: (.*)\r\n/.exec(nativeRun.stdout)[1];
        assert.equal(outputName, saved);
        assert.ok(Buffer.from(output).equals(readFileSync(join(dir, saved))), 'the containers differ');
        const remarks = reportsOf(nativeRun.stderr);
        assert.deepEqual(warnings, remarks.map((report) => report.message));
        assert.ok(remarks.every((report) => ['warning', 'note'].includes(report.kind) && report.path === name));
        assert.deepEqual(told, remarks.map((report) => ({ word: report.kind, text: report.message })));
      });

      await t.test('inspect: the object of --info --json without "file"', async () => {
        const nativeRun = runNative(['--info', '--json', name], dir);
        const outcome = await settle(inspect(bytes));
        if (nativeRun.status !== 0) {
          assertSameFailure(outcome, nativeFailure(nativeRun.stderr, name));
          return;
        }
        const [expected] = JSON.parse(nativeRun.stdout);
        assert.equal(expected.file, name);
        delete expected.file;
        // The same members in the same order.
        assert.equal(JSON.stringify(outcome.value), JSON.stringify(expected));
      });

      await t.test('exportGltf: the bytes of --gltf, its counts and warnings', async () => {
        const nativeRun = runNative(['--gltf', name], dir);
        const outcome = await settle(exportGltfReport(bytes));
        if (nativeRun.status !== 0) {
          assertSameFailure(outcome, nativeFailure(nativeRun.stderr, name));
          assertSameFailure(await settle(exportGltf(bytes)), nativeFailure(nativeRun.stderr, name));
          return;
        }
        const [, file, meshes, vertices, triangles] =
          /^(.*): (\d+) meshes, (\d+) vertices, (\d+) triangles\n$/.exec(nativeRun.stdout);
        const report = outcome.value;
        assert.equal(file, (await outputNames(name)).gltf);
        assert.ok(Buffer.from(report.glb).equals(readFileSync(join(dir, file))), 'the .glb files differ');
        assert.ok(Buffer.from(await exportGltf(bytes)).equals(Buffer.from(report.glb)));
        assert.deepEqual([report.meshes, report.vertices, report.triangles], [meshes, vertices, triangles].map(Number));
        assert.deepEqual(report.warnings, reportsOf(nativeRun.stderr).map((warning) => warning.message));
      });

      await t.test('importGltf: its export put back is the conversion, as --import-gltf saves and names it', async (t) => {
        const exported = runNative(['--gltf', name], dir);
        if (exported.status !== 0) {
          t.skip('the world has no export');
          return;
        }
        const glbName = /^(.*): \d+ meshes/.exec(exported.stdout)[1];
        const glb = readFileSync(join(dir, glbName));
        assert.ok(Buffer.from(await exportGltf(bytes)).equals(glb));
        const nativeRun = runNative(['--no-wait', '--import-gltf', glbName, name], dir);
        const outcome = await settle(importGltf(bytes, glb, { name }));
        if (nativeRun.status !== 0) {
          assert.equal(nativeRun.status, 1);
          assertSameFailure(outcome, nativeFailure(nativeRun.stderr, name));
          assertSameFailure(await settle(convert(bytes)), nativeFailure(nativeRun.stderr, name));
          return;
        }
        assert.ok(outcome.value, `the program put it back, the package failed: ${outcome.error}`);
        const { output, outputName, warnings, replacedBlocks } = outcome.value;
        assert.equal(outputName, /File saved as: (.*)\r\n/.exec(nativeRun.stdout)[1]);
        assert.ok(Buffer.from(output).equals(readFileSync(join(dir, outputName))), 'the containers differ');
        assert.ok(Buffer.from(output).equals(Buffer.from((await convert(bytes)).output)), 'not the plain conversion');
        assert.deepEqual(warnings, reportsOf(nativeRun.stderr).map((report) => report.message));
        const lines = [...nativeRun.stdout.matchAll(/Replaced block of slot .*\r\n/g)].map((match) => match[0]);
        const count = (n, one, many) => `${n.toLocaleString('en')} ${n === 1 ? one : many}`;
        assert.deepEqual(replacedBlocks.map((block) => `Replaced block of slot ${block.slot}: ` +
          `${count(block.vertices, 'vertex', 'vertices')}, ${count(block.triangles, 'triangle', 'triangles')}\r\n`), lines);
        const info = await inspect(bytes);
        for (const block of replacedBlocks) {
          const listed = info.blocks.find((candidate) => candidate.offset === block.offset);
          assert.ok(listed?.slots.includes(block.slot), `block ${block.offset} of slot ${block.slot} is not in the world`);
        }
      });
    });
  }
});

describe('importGltf of a .glb that cannot go in', () => {
  test('fails as --import-gltf does, kind "invalid glTF file", and the next call goes through', async () => {
    const dir = scratchCopy('import');
    const world = readFileSync(join(worldsDir, 'sample.bsp'));
    const glb = Buffer.from(await exportGltf(world));
    // Cut short, and a node that names a slot the world does not have (a name of the same length).
    const renamed = Buffer.from(glb.toString('latin1').replaceAll('slot 0"', 'slot 9"'), 'latin1');
    assert.notDeepEqual(renamed, glb);
    for (const [file, bytes] of [['cut.glb', glb.subarray(0, glb.length >> 1)], ['renamed.glb', renamed]]) {
      writeFileSync(join(dir, file), bytes);
      const nativeRun = runNative(['--no-wait', '--import-gltf', file, 'sample.bsp'], dir);
      assert.equal(nativeRun.status, 1, file);
      const expected = nativeFailure(nativeRun.stderr, file);
      assert.equal(expected.kind, 'invalid glTF file');
      assertSameFailure(await settle(importGltf(world, bytes, { name: 'sample.bsp' })), expected);
    }
    assert.ok(!existsSync(join(dir, 'sample_pc.bsp')));
    await assert.rejects(importGltf(world, 'not bytes'), TypeError);
    const again = await importGltf(world, glb);
    assert.ok(Buffer.from(again.output).equals(Buffer.from((await convert(world)).output)));
  });
});

describe('the package itself', () => {
  test('progress: the program\'s progress values, then the compression to 100 %', async () => {
    const name = 'large.bsp';
    const dir = scratchCopy('progress');
    const nativeRun = runNative(['--no-wait', name], dir);
    const nativeSlots = [...nativeRun.stdout.matchAll(/Processing: *(\d+) % complete\r/g)].map((match) => Number(match[1]));
    const told = [];
    await convert(readFileSync(join(worldsDir, name)), { onProgress: (progress) => told.push(progress) });
    const converting = told.filter((progress) => progress.stage === 'converting');
    const compressing = told.filter((progress) => progress.stage === 'compressing');
    assert.deepEqual(told, [...converting, ...compressing], 'the stages come in order');
    assert.deepEqual(converting.map((progress) => progress.percent), nativeSlots);
    assert.ok(converting.every((progress) => progress.slot < progress.slotCount));
    // The chunks are compressed while the world is laid out; the compression's share is told once
    // the scan's progress is complete, from where it stands, up to 100 %.
    assert.ok(compressing.length >= 2, 'the compression is told when it begins and when it ends');
    assert.equal(compressing.at(-1).percent, 100);
    assert.ok(compressing.every((progress, i) => i === 0 || progress.percent >= compressing[i - 1].percent));
  });

  test('a progress callback that throws stops the conversion with its error; the next one goes through', async () => {
    const bytes = readFileSync(join(worldsDir, 'large.bsp'));
    const stop = new RangeError('stopped by the caller');
    for (const stage of ['converting', 'compressing']) {
      const outcome = await settle(convert(bytes, {
        onProgress: (progress) => {
          if (progress.stage === stage) throw stop;
        },
      }));
      assert.equal(outcome.error, stop);
    }
    const again = await convert(bytes);
    const reference = await convert(new Uint8Array(bytes));
    assert.ok(Buffer.from(again.output).equals(Buffer.from(reference.output)));
  });

  test('every kind of byte container gives the same result', async () => {
    const bytes = readFileSync(join(worldsDir, 'sample.bsp'));
    const copy = new Uint8Array(bytes);
    const reference = Buffer.from((await convert(copy)).output);
    const shifted = new Uint8Array(copy.length + 3);
    shifted.set(copy, 3);
    for (const input of [bytes, copy.buffer, new DataView(copy.buffer), shifted.subarray(3)])
      assert.ok(Buffer.from((await convert(input)).output).equals(reference));
    await assert.rejects(convert('not bytes'), TypeError);
    assert.equal((await convert(copy)).outputName, undefined);
  });

  test('output names follow the program\'s rule on Linux', async () => {
    const cases = [
      ['maps/Level.BSP', 'level_pc.bsp', 'level.glb'],
      ['Harbour', 'harbour_pc.bsp', 'harbour.glb'],
      ['Maps.V2/LEVEL', 'level_pc.bsp', 'level.glb'],
      ['A.B.C.BSP', 'a.b.c_pc.bsp', 'a.b.c.glb'],
      ['Ünïcode Level.Bsp', 'Ünïcode level_pc.bsp', 'Ünïcode level.glb'],
    ];
    for (const [name, converted, gltf] of cases) assert.deepEqual(await outputNames(name), { converted, gltf }, name);
  });

  test('world file names follow the program\'s rule for a folder\'s files', async () => {
    // [name, taken]: the program's --info of a folder holding a copy of the sample under each
    // name lists exactly those taken.
    const cases = [
      ['level.bsp', true], ['LEVEL.BSP', true], ['Ünïcode Level.bSp', true], ['pc.bsp', true], ['.bsp', true],
      ['level_pc.bsp.bsp', true], ['level_pc.bsp', false], ['LEVEL_PC.BSP', false], ['Level_pC.Bsp', false],
      ['level.bsp.txt', false], ['level.bs', false], ['level.bspx', false], ['level', false], ['level.bsp ', false],
    ];
    const dir = mkdtempSync(join(tmpdir(), 'bspconvert-names-'));
    scratch.push(dir);
    const sample = readFileSync(join(worldsDir, 'sample.bsp'));
    for (const [name] of cases) writeFileSync(join(dir, name), sample);
    const listed = runNative(['--info', '--json', '.'], dir);
    assert.equal(listed.status, 0, listed.stderr);
    const taken = new Set(JSON.parse(listed.stdout).map((world) => basename(world.file)));
    for (const [name, expected] of cases) {
      assert.equal(taken.has(name), expected, `the program's folder listing, ${JSON.stringify(name)}`);
      assert.equal(await isWorldFileName(name), expected, JSON.stringify(name));
    }
  });

  test('version: the program\'s', () => {
    assert.equal(runNative(['--version'], worldsDir).stdout, `bspconvert ${version()}\r\n`);
    assert.equal(JSON.parse(readFileSync(join(web, 'package', 'package.json'), 'utf8')).version, version());
  });
});

describe('the compression workers', () => {
  // Worlds of one chunk and of several, plain and in the container, converted and with their
  // export put back.
  const worlds = ['sample.bsp', 'large.bsp', 'many_blocks.bsp', 'realistic_container.bsp'];
  const workerCounts = [1, 2, 3, 8];

  test('the same bytes as the program for 1, 2, 3 and 8 workers, and progress up to 100 %', async () => {
    const dir = scratchCopy('workers');
    for (const name of worlds) {
      const nativeRun = runNative(['--no-wait', '--threads', '1', name], dir);
      assert.equal(nativeRun.status, 0, nativeRun.stderr);
      const saved = readFileSync(join(dir, /File saved as: (.*)\r\n/.exec(nativeRun.stdout)[1]));
      const bytes = readFileSync(join(worldsDir, name));
      const glb = await exportGltf(bytes);
      for (const threads of workerCounts) {
        const label = `${name}, ${threads} workers`;
        const told = [];
        const converted = await convert(bytes, { threads, onProgress: (progress) => told.push(progress) });
        assert.ok(Buffer.from(converted.output).equals(saved), `${label}: the containers differ`);
        const compressing = told.filter((progress) => progress.stage === 'compressing').map((progress) => progress.percent);
        assert.deepEqual(told.slice(told.length - compressing.length).map((progress) => progress.stage),
                         compressing.map(() => 'compressing'), `${label}: the compression is told last`);
        assert.equal(compressing.at(-1), 100, label);
        assert.ok(compressing.every((percent, i) => i === 0 || percent > compressing[i - 1]), `${label}: ${compressing}`);
        const imported = await importGltf(bytes, glb, { threads });
        assert.ok(Buffer.from(imported.output).equals(saved), `${label}: the export put back differs`);
      }
    }
  });

  test('threads: a whole number of workers, 0 or more', async () => {
    const bytes = readFileSync(join(worldsDir, 'sample.bsp'));
    const reference = Buffer.from((await convert(bytes, { threads: 1 })).output);
    assert.ok(Buffer.from((await convert(bytes, { threads: 0 })).output).equals(reference));
    assert.ok(Buffer.from((await convert(bytes, { threads: 1000 })).output).equals(reference));
    for (const threads of [-1, 1.5, '2', Number.NaN]) {
      await assert.rejects(convert(bytes, { threads }), TypeError, String(threads));
      await assert.rejects(importGltf(bytes, await exportGltf(bytes), { threads }), TypeError, String(threads));
    }
  });

  test('Node.js exits once the calls are done, converted or failed: no worker keeps it running', () => {
    const script = `
      import { readFileSync } from 'node:fs';
      import { convert } from ${JSON.stringify(pathToFileURL(join(web, 'package', 'bspconvert.mjs')).href)};
      const world = readFileSync(process.argv[1]);
      const { output } = await convert(world, { threads: 3 });
      const failed = await convert(world.subarray(0, 40), { threads: 3 }).then(() => 'converted', (error) => error.kind);
      console.log(output.length, failed);`;
    // run() kills a run that has not ended after two minutes: its status is then null.
    const ran = run([process.execPath, '--input-type=module', '-e', script], [join(worldsDir, 'large.bsp')], worldsDir);
    assert.equal(ran.stderr, '');
    assert.equal(ran.status, 0);
    assert.match(ran.stdout, /^\d+ invalid world\n$/);
  });

  // The library over the built module with workers that the test starts: the package's own, or
  // one that dies at its first chunk.
  async function libraryWith(startWorker) {
    const { createLibrary } = await import(pathToFileURL(join(sourceDir, 'module', 'library.mjs')));
    const { default: createCore } = await import(pathToFileURL(join(web, 'cmake', 'web', 'binding', 'bspconvert-core.mjs')));
    const wasmBinary = readFileSync(join(web, 'cmake', 'web', 'binding', 'bspconvert-core.wasm'));
    return createLibrary(() => createCore({ wasmBinary }), { startWorker, defaultThreads: () => 2 });
  }

  test('workers start as a world needs them: none for a small one, at most as many as asked', async () => {
    let started = 0;
    const channels = [];
    const library = await libraryWith(() => {
      started += 1;
      const { port1, port2 } = new MessageChannel();
      const worker = new Worker(new URL('bspconvert-worker.mjs', pathToFileURL(join(web, 'package', '/'))),
                                    { workerData: { port: port2, wasmModule: compiledCore }, transferList: [port2] });
      const channel = {
        post: (message, transfer) => port1.postMessage(message, transfer),
        poll: () => receiveMessageOnPort(port1)?.message,
        listen(onMessage, onFailure) {
          port1.on('message', onMessage);
          worker.on('error', onFailure);
        },
        hold: () => {},
        close() {
          port1.close();
          worker.terminate();
        },
      };
      channels.push(channel);
      return channel;
    });
    const small = readFileSync(join(worldsDir, 'sample.bsp'));
    await library.convert(small, { threads: 8 });
    assert.equal(started, 0, 'workers started for a world of one chunk');
    const large = readFileSync(join(worldsDir, 'large.bsp'));
    const reference = Buffer.from((await convert(large, { threads: 1 })).output);
    for (const threads of [2, 3]) {
      assert.ok(Buffer.from((await library.convert(large, { threads })).output).equals(reference));
      assert.ok(started >= 1 && started <= threads, `${started} workers started for ${threads}`);
    }
    for (const channel of channels) channel.close();
  });

  test('a worker that dies fails the conversion as it is, and nothing is given', async () => {
    const started = [];
    const library = await libraryWith(() => {
      const { port1, port2 } = new MessageChannel();
      const worker = new Worker(`
        const { workerData } = require('node:worker_threads');
        workerData.port.on('message', () => process.exit(7));`, { eval: true, workerData: { port: port2 }, transferList: [port2] });
      started.push(worker);
      let closing = false;
      return {
        post: (message, transfer) => port1.postMessage(message, transfer),
        poll: () => receiveMessageOnPort(port1)?.message,
        listen(onMessage, onFailure) {
          port1.on('message', onMessage);
          worker.on('exit', (code) => closing || onFailure(new Error(`it exited with code ${code}`)));
        },
        hold: () => {},
        close() {
          closing = true;
          port1.close();
          worker.terminate();
        },
      };
    });
    const bytes = readFileSync(join(worldsDir, 'large.bsp'));
    for (const call of [() => library.convert(bytes, { threads: 2 }), async () => library.importGltf(bytes, await exportGltf(bytes), { threads: 2 })]) {
      const outcome = await settle(call());
      assert.ok(outcome.error, 'the conversion went through without its workers');
      assert.ok(!(outcome.error instanceof BspconvertError));
      assert.equal(outcome.error.message, 'bspconvert: a compression worker stopped: it exited with code 7');
    }
    assert.ok(started.length >= 2, 'a later conversion starts new workers');
    // Where no worker can be started, the calling thread compresses.
    const alone = await libraryWith(() => {
      throw new Error('no workers here');
    });
    const reference = await convert(bytes, { threads: 1 });
    assert.ok(Buffer.from((await alone.convert(bytes, { threads: 4 })).output).equals(Buffer.from(reference.output)));
  });
});

describe('the pool of compression workers (deflate_pool.mjs) over workers that answer when told', () => {
  const MiB = 1 << 20;
  // Workers that keep what they are sent until the test answers for them, through poll() (as
  // Node.js's receiveMessageOnPort) or as an event.
  function fakeWorkers() {
    const started = [];
    const start = () => {
      const worker = { sent: [], ready: [], held: false, closed: false };
      worker.channel = {
        post: (message) => worker.sent.push(message),
        poll: () => worker.ready.shift(),
        listen(onMessage, onFailure) {
          worker.onMessage = onMessage;
          worker.onFailure = onFailure;
        },
        hold: (busy) => {
          worker.held = busy;
        },
        close: () => {
          worker.closed = true;
        },
      };
      started.push(worker);
      return worker.channel;
    };
    // Answers a worker's oldest chunk: `data` its "compressed" bytes, the chunk's first byte.
    const answer = (worker, how = 'poll') => {
      const { id, chunk, size } = worker.sent.shift();
      assert.ok(size <= chunk.byteLength);
      const message = { id, data: new Uint8Array([new Uint8Array(chunk)[0]]), chunk };
      if (how === 'poll') worker.ready.push(message);
      else worker.onMessage(message);
    };
    return { started, start, answer };
  }
  const chunkOf = (tag) => new Uint8Array(MiB).fill(tag);

  test('takes chunks within 64 MiB on their way, frees the budget as answers are polled, gives each back by id', async () => {
    const { createDeflatePool, IN_FLIGHT_BUDGET } = await import(pathToFileURL(join(sourceDir, 'module', 'deflate_pool.mjs')));
    assert.equal(IN_FLIGHT_BUDGET, 64 * MiB);
    const { started, start, answer } = fakeWorkers();
    const done = [];
    const job = createDeflatePool(start).job(3, (bytes) => done.push(bytes));
    const ids = [];
    for (let i = 0; i < 70; ++i) ids.push(job.offer(chunkOf(i), false));
    // 64 taken, over at most three workers, the least busy first; the rest left to the caller.
    assert.deepEqual(ids.slice(64), [0, 0, 0, 0, 0, 0]);
    assert.equal(new Set(ids.slice(0, 64)).size, 64);
    assert.equal(started.length, 3);
    assert.deepEqual(started.map((worker) => worker.sent.length).sort(), [21, 21, 22]);
    assert.ok(started.every((worker) => worker.held), 'a busy worker keeps the process alive');
    // Two answers polled free two chunks' room, no more.
    answer(started[0]);
    answer(started[1]);
    assert.notEqual(job.offer(chunkOf(70), false), 0);
    assert.notEqual(job.offer(chunkOf(71), false), 0);
    assert.equal(job.offer(chunkOf(72), false), 0);
    assert.equal(done.length, 2);
    // The rest answered as events; each chunk's bytes come back under its id.
    const finished = job.finished();
    for (const worker of started) while (worker.sent.length > 0) answer(worker, 'event');
    const results = await finished;
    assert.equal(results.size, 66);
    for (const [id, data] of results) assert.ok(data instanceof Uint8Array, String(id));
    assert.equal(results.get(ids[5])[0], 5);
    assert.equal(done.length, 66);
    assert.ok(started.every((worker) => !worker.held), 'an idle worker never keeps the process alive');
  });

  test('starts a worker only when the others are busy; none can be had: the caller compresses', async () => {
    const { createDeflatePool } = await import(pathToFileURL(join(sourceDir, 'module', 'deflate_pool.mjs')));
    const { started, start, answer } = fakeWorkers();
    const pool = createDeflatePool(start);
    const job = pool.job(8, () => {});
    job.offer(chunkOf(1), false);
    answer(started[0]);
    job.offer(chunkOf(2), false); // the first is free again: no second worker
    assert.equal(started.length, 1);
    job.offer(chunkOf(3), true);
    assert.equal(started.length, 2);
    answer(started[0]);
    answer(started[1]);
    await job.finished();
    // A later job takes the workers already started.
    const next = pool.job(2, () => {});
    next.offer(chunkOf(4), false);
    next.offer(chunkOf(5), false);
    assert.equal(started.length, 2);
    next.abandon();
    const none = createDeflatePool(() => {
      throw new Error('no workers here');
    }).job(4, () => {});
    assert.equal(none.offer(chunkOf(6), true), 0);
    assert.equal((await none.finished()).size, 0);
  });

  test('a worker that stops fails its job, whose next offer throws; a chunk that failed to compress fails it too', async () => {
    const { createDeflatePool } = await import(pathToFileURL(join(sourceDir, 'module', 'deflate_pool.mjs')));
    const { started, start } = fakeWorkers();
    const pool = createDeflatePool(start);
    const job = pool.job(2, () => {});
    job.offer(chunkOf(1), false);
    started[0].onFailure(new Error('it exited with code 7'));
    assert.throws(() => job.offer(chunkOf(2), false), /a compression worker stopped: it exited with code 7/);
    await assert.rejects(job.finished(), /a compression worker stopped: it exited with code 7/);
    assert.ok(started[0].closed);
    const next = pool.job(2, () => {});
    next.offer(chunkOf(3), true);
    assert.equal(started.length, 2, 'the worker that stopped is not taken again');
    const { id } = started[1].sent.shift();
    started[1].onMessage({ id, error: { kind: 'out of memory', message: 'the world does not fit in memory' } });
    const failure = await next.finished().then(() => null, (error) => error);
    assert.deepEqual(failure.workerReport, { kind: 'out of memory', message: 'the world does not fit in memory' });
  });
});

// Every file under `dir` with its bytes (a named pipe as such: it is never read).
function filesIn(dir) {
  const files = {};
  const walk = (folder) => {
    for (const entry of readdirSync(folder, { withFileTypes: true })) {
      const path = join(folder, entry.name);
      if (entry.isDirectory()) walk(path);
      else files[relative(dir, path)] = entry.isFIFO() ? 'a named pipe' : readFileSync(path).toString('base64');
    }
  };
  walk(dir);
  return files;
}

describe('the bin: the console program for Node.js, run for run against the Linux build', () => {
  const bin = join(web, 'package', 'bin', 'bspconvert.cjs');
  const cases = [
    [],
    ['sample.bsp'],
    ['realistic_container.bsp', 'Mixed Case.BSP'],
    ['.'],
    ['--threads', '3', 'large.bsp'],
    ['missing.bsp', 'not_a_world.bsp', 'bad_stream.bsp'],
    ['--info', '.'],
    ['--info', '--json', '.'],
    ['--gltf', 'sample.bsp', 'adversarial1.bsp', 'cut_world.bsp'],
    ['--import-gltf', 'missing.glb', 'sample.bsp'],
    ['--import-gltf', 'sample.bsp', 'sample.bsp'],
    ['--help'],
    ['--version'],
    ['--bogus', 'sample.bsp'],
    ['--threads', '0', 'sample.bsp'],
    // What a shared folder may hold: a device, and a named pipe without a writer (refused at once,
    // without a read and without waiting), for the conversion and for --info.
    ['/dev/zero', 'sample.bsp'],
    ['pipe.bsp', 'sample.bsp'],
    ['--info', 'pipe.bsp'],
  ];
  for (const args of cases) {
    test(`bspconvert ${args.join(' ')}`, () => {
      const nativeDir = scratchCopy('native');
      const binDir = scratchCopy('bin');
      if (args.includes('pipe.bsp')) for (const dir of [nativeDir, binDir]) execFileSync('mkfifo', [join(dir, 'pipe.bsp')]);
      // The bin never waits for Enter; the program is told not to.
      const expected = runNative(['--no-wait', ...args], nativeDir);
      const got = run([process.execPath, bin], args, binDir);
      const normalised = (text, dir) => text.replaceAll(dir, '<folder>');
      assert.equal(got.status, expected.status);
      assert.equal(normalised(got.stdout, binDir), normalised(expected.stdout, nativeDir));
      assert.equal(normalised(got.stderr, binDir), normalised(expected.stderr, nativeDir));
      assert.deepEqual(filesIn(binDir), filesIn(nativeDir));
    });
  }
});

describe('the npm pack tarball', () => {
  test('installs offline and works by its name, its module and its bin', () => {
    const tarballs = readdirSync(join(web, 'package')).filter((name) => name.endsWith('.tgz'));
    assert.deepEqual(tarballs, [`bspconvert-${version()}.tgz`]);
    const project = mkdtempSync(join(tmpdir(), 'bspconvert-install-'));
    scratch.push(project);
    writeFileSync(join(project, 'package.json'), JSON.stringify({ name: 'user', private: true, type: 'module' }));
    execFileSync('npm', ['install', '--offline', '--no-audit', '--no-fund', '--loglevel=error', join(web, 'package', tarballs[0])],
                 { cwd: project, stdio: 'pipe' });
    writeFileSync(join(project, 'use.mjs'), `
      import { readFileSync, writeFileSync } from 'node:fs';
      import { convert, version } from 'bspconvert';
      const { output, outputName } = await convert(readFileSync(process.argv[2]), { name: process.argv[2] });
      writeFileSync(outputName, output);
      console.log(version(), outputName);`);
    const dir = scratchCopy('installed');
    const used = run([process.execPath, join(project, 'use.mjs')], [join(dir, 'sample.bsp')], project);
    assert.equal(used.stderr, '');
    assert.equal(used.stdout, `${version()} sample_pc.bsp\n`);
    runNative(['--no-wait', 'sample.bsp'], dir);
    assert.ok(readFileSync(join(project, 'sample_pc.bsp')).equals(readFileSync(join(dir, 'sample_pc.bsp'))));
    const binRun = run([join(project, 'node_modules', '.bin', 'bspconvert')], ['--version'], project);
    assert.equal(binRun.stdout, `bspconvert ${version()}\r\n`);
    assert.ok(existsSync(join(project, 'node_modules', 'bspconvert', 'bspconvert.d.ts')));
  });
});
