// Types of bspconvert.mjs.

/** The bytes of a whole file as it lies on disk: a plain world ("DLRW") or the compressed container ("YVRK"). */
export type FileBytes = Uint8Array | ArrayBuffer | ArrayBufferView;

/** Where a conversion is. */
export type Progress =
  /** The world's entry slots are being gone through; `percent` as the console program's progress line shows it. */
  | { stage: 'converting'; percent: number; slot: number; slotCount: number }
  /** The share of the converted world compressed so far, 0 to 100. */
  | { stage: 'compressing'; percent: number };

export interface ConvertOptions {
  /** The input's file name or path, for `outputName`. */
  name?: string;
  /** Told as the conversion goes, synchronously; what it throws stops the conversion and rejects it. */
  onProgress?: (progress: Progress) => void;
  /**
   * Compression workers (worker threads in Node.js, module workers in a browser), as the console program's
   * `--threads`: 0 or not given, one per core; at most 256. The output's bytes are the same whatever the number.
   * 1, as `--threads 1`, starts none: the calling thread compresses, as it does where no worker can be started.
   */
  threads?: number;
}

/** A warning or a note about a converted world, as the console program prints it. */
export interface Remark {
  /** "warning" or "note". */
  word: string;
  /** The text after the program's name and the file name. */
  text: string;
}

export interface Conversion {
  /** The PC container: byte for byte the file the console program saves for this input. */
  output: Uint8Array;
  /** The output's file name alone, by the console program's rule on Linux ('maps/Level.BSP' gives 'level_pc.bsp'); undefined without `name`. */
  outputName: string | undefined;
  /** The warnings and notes the console program prints for this file, in order, each with its word. */
  remarks: Remark[];
  /** Their texts alone, in the same order. */
  warnings: string[];
  /** The input was the compressed container, not a plain world. */
  inputWasContainer: boolean;
  /** Distinct PS2 geometry blocks replaced by their PC form. */
  blocksConverted: number;
  /** Entry slots skipped: their record or block lies past the end of the world. */
  slotsSkipped: number;
  /** The converted world's length inside the container. */
  worldBytes: number;
}

/** A geometry block that importGltf replaced by the geometry of the .glb. */
export interface ReplacedBlock {
  /** The entry slot that the .glb's node names ("block 0x<offset> slot <n>"). */
  slot: number;
  /** The block's offset in the world as it was given. */
  offset: number;
  /** What the new block holds. */
  vertices: number;
  triangles: number;
}

/** What importGltf gives: the conversion, and the blocks replaced. */
export interface GltfImport extends Conversion {
  /** In slot order, as `bspconvert --import-gltf` names them ("Replaced block of slot 12: ..."). */
  replacedBlocks: ReplacedBlock[];
}

/** A block of the `--info` list: decoded (materials, vertices, triangles) or with its error. */
export interface BlockInfo {
  offset: number;
  slots: number[];
  form: 'ps2' | 'pc';
  materials?: number;
  vertices?: number;
  triangles?: number;
  error?: string;
}

/** One file's object of `bspconvert --info --json`, without "file". */
export interface WorldInfo {
  container: boolean;
  worldBytes: number;
  entryCount: number;
  tableOffset: number;
  ps2Blocks: number;
  pcBlocks: number;
  otherEntries: number;
  entriesPastEnd: number;
  vertices: number;
  triangles: number;
  blocks: BlockInfo[];
}

export interface GltfReport {
  /** What `--gltf` writes. */
  glb: Uint8Array;
  meshes: number;
  vertices: number;
  triangles: number;
  /** One text per block left out, as `--gltf` warns of it. */
  warnings: string[];
}

/** A file that cannot be converted or read: the kind and message of the console program's report. */
export class BspconvertError extends Error {
  /** "invalid world", "invalid geometry block", "compressed data error", "invalid glTF file", "out of memory", ... */
  readonly kind: string;
}

/** Converts one world file to the PC container. Rejects with BspconvertError when it cannot be converted. */
export function convert(bytes: FileBytes, options?: ConvertOptions): Promise<Conversion>;
/**
 * Converts one world file as `convert` does, except that every geometry block that a node of the binary
 * glTF `glb` names ("block 0x<offset> slot <n>", as `exportGltf` names them) is replaced by a PC block
 * built from that node's geometry: what `bspconvert --import-gltf` saves. An unchanged export of the same
 * world gives `convert`'s output. Rejects with BspconvertError of kind "invalid glTF file" when the .glb
 * cannot be read or its geometry cannot go into the world, and as `convert` does for the world.
 */
export function importGltf(world: FileBytes, glb: FileBytes, options?: ConvertOptions): Promise<GltfImport>;
/** What the world in a file holds. Rejects with BspconvertError when the file holds no readable world. */
export function inspect(bytes: FileBytes): Promise<WorldInfo>;
/** The world's geometry as binary glTF 2.0, byte for byte what `--gltf` writes. */
export function exportGltf(bytes: FileBytes): Promise<Uint8Array>;
/** The same with what `--gltf` reports. */
export function exportGltfReport(bytes: FileBytes): Promise<GltfReport>;
/** The file names the console program on Linux gives the outputs of the file `name` ('Level.BSP': 'level_pc.bsp', 'level.glb'). */
export function outputNames(name: string): Promise<{ converted: string; gltf: string }>;
/** Whether the console program takes a folder's file of this name as a world file: a name ending in ".bsp" in any case, but not in "_pc.bsp". */
export function isWorldFileName(name: string): Promise<boolean>;
/** The package's version: the console program's, which CMakeLists.txt's project() sets ("major.minor.patch"). */
export function version(): string;
