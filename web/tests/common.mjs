// What the web tests share: where the builds are, the generated worlds, runs of the native program,
// and a PNG reader for screenshots. Set by run_web_tests.sh:
//   BSPCONVERT_NATIVE  the Linux build's bspconvert
//   BSPCONVERT_WEB     the web build's folder (package/, site/)
//   BSPCONVERT_WORLDS  a folder of generated worlds (the damaged ones are added by prepareWorlds)
import { spawnSync } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';

export const native = process.env.BSPCONVERT_NATIVE;
export const web = process.env.BSPCONVERT_WEB;
export const worldsDir = process.env.BSPCONVERT_WORLDS;
if (!native || !web || !worldsDir) throw new Error('run the web tests through web/tests/run_web_tests.sh');

// Damaged files made from the generated ones, each of a kind of failure: the container cut short,
// cut inside its header, with a corrupt zlib header, with a corrupt deflate stream; a plain world
// cut inside its header and one whose entry table runs past its end; files of neither kind.
export function prepareWorlds() {
  const container = readFileSync(join(worldsDir, 'realistic_container.bsp'));
  const plain = readFileSync(join(worldsDir, 'realistic.bsp'));
  const damaged = {
    'cut_container.bsp': container.subarray(0, container.length >> 1),
    'header_only.bsp': container.subarray(0, 5),
    'bad_zlib_header.bsp': Buffer.concat([container.subarray(0, 8), Buffer.from([0x78, 0x00]), container.subarray(10)]),
    'bad_stream.bsp': (() => {
      const copy = Buffer.from(container);
      copy.fill(0xff, 40, 60);
      return copy;
    })(),
    'cut_world.bsp': plain.subarray(0, 20),
    'table_past_end.bsp': plain.subarray(0, plain.length >> 1),
    'not_a_world.bsp': Buffer.from('not a world at all'),
    'empty.bsp': Buffer.alloc(0),
    'Mixed Case.BSP': Buffer.concat([Buffer.from('DLRW'), Buffer.alloc(28)]),
  };
  for (const [name, bytes] of Object.entries(damaged)) writeFileSync(join(worldsDir, name), bytes);
  return readdirSync(worldsDir).filter((name) => name.toLowerCase().endsWith('.bsp')).sort();
}

// A fresh copy of the worlds' folder, for a run that writes beside its inputs.
export function copyOfWorlds(label) {
  const dir = mkdtempSync(join(tmpdir(), `bspconvert-${label}-`));
  cpSync(worldsDir, dir, { recursive: true });
  return dir;
}

// Runs a program in `cwd`; stdin is closed, as in the console program's own tests. A run that
// hangs (a named pipe waited on, say) is killed after two minutes, and its status is null.
export function run(command, args, cwd) {
  const result = spawnSync(command[0], [...command.slice(1), ...args], { cwd, stdio: ['ignore', 'pipe', 'pipe'],
                                                                         maxBuffer: 1 << 30, timeout: 120000,
                                                                         killSignal: 'SIGKILL' });
  if (result.error && result.error.code !== 'ETIMEDOUT') throw result.error;
  return { status: result.status, stdout: result.stdout.toString('utf8'), stderr: result.stderr.toString('utf8') };
}

export const runNative = (args, cwd) => run([native], args, cwd);

// The reports of a native run on standard error: { kind, path, message } for each
// "bspconvert: <kind>: <path>: <message>" line.
export function reportsOf(stderr) {
  return stderr.split('\r\n').filter(Boolean).map((line) => {
    const match = /^bspconvert: ([^:]+): (.*?): (.*)$/.exec(line);
    if (!match) throw new Error(`not a report: ${line}`);
    return { kind: match[1], path: match[2], message: match[3] };
  });
}

// The pixels of a PNG (8-bit RGB or RGBA, not interlaced): { width, height, channels, pixels }.
export function decodePng(png) {
  let at = 8;
  let width = 0, height = 0, channels = 0;
  const data = [];
  while (at < png.length) {
    const length = png.readUInt32BE(at);
    const type = png.toString('latin1', at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0) throw new Error('only 8-bit, non-interlaced PNGs');
      channels = { 2: 3, 6: 4 }[body[9]];
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? pixels[y * stride + x - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      const p = a + b - c;
      const paeth = Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c) ? a
        : Math.abs(p - b) <= Math.abs(p - c) ? b : c;
      const predictor = [0, a, b, (a + b) >> 1, paeth][filter];
      pixels[y * stride + x] = (line[x] + predictor) & 0xff;
    }
  }
  return { width, height, channels, pixels };
}
