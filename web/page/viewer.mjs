// The page's 3D view: a world's .glb (what --gltf writes) drawn with three.js, one colour per
// block, with orbit controls; a block chosen in the list is lit up. Everything of the view but its
// canvas lives in a worker (view_worker.mjs), which draws on the canvas handed over to it: reading
// a large export and drawing it never hold up the page. Here the canvas's size and its pointer,
// wheel and key events are forwarded to the worker.

// The fields of each kind of event that the orbit controls read.
const POINTER = ['pointerId', 'pointerType', 'button', 'buttons', 'clientX', 'clientY', 'pageX', 'pageY',
                 'ctrlKey', 'metaKey', 'shiftKey', 'altKey', 'isPrimary'];
const FORWARDED = {
  pointerdown: POINTER,
  pointermove: POINTER,
  pointerup: POINTER,
  pointercancel: POINTER,
  wheel: ['deltaX', 'deltaY', 'deltaZ', 'deltaMode', 'clientX', 'clientY', 'pageX', 'pageY', 'ctrlKey', 'metaKey',
          'shiftKey'],
  keydown: ['code', 'key', 'ctrlKey', 'metaKey', 'shiftKey', 'altKey', 'repeat'],
  keyup: ['code', 'key', 'ctrlKey', 'metaKey', 'shiftKey', 'altKey'],
};
// The keys that move the view, which the page would otherwise scroll with.
const VIEW_KEYS = new Set(['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight']);

export class WorldView {
  // `startWorker` starts the view's worker.
  constructor(canvas, startWorker) {
    this.canvas = canvas;
    this.worker = startWorker();
    this.shows = 0;
    this.waiting = null;  // { id, resolve, reject } of the world whose drawing is awaited
    this.broken = null;   // why the worker stopped, if it did
    const offscreen = canvas.transferControlToOffscreen();
    this.worker.postMessage({ type: 'canvas', canvas: offscreen, size: this.size() }, [offscreen]);
    this.worker.onmessage = ({ data }) => {
      if (this.waiting?.id !== data.id) return;
      const { resolve, reject } = this.waiting;
      this.waiting = null;
      if (data.type === 'shown') resolve(true);
      else reject(new Error(`the 3D view could not read the geometry: ${data.message}`));
    };
    this.worker.onerror = (event) => {
      event.preventDefault();
      this.broken = event.message || 'the view\'s worker stopped';
      this.settle((waiting) => waiting.reject(new Error(`the 3D view stopped: ${this.broken}`)));
    };
    for (const [type, fields] of Object.entries(FORWARDED)) {
      canvas.addEventListener(type, (event) => this.forward(event, fields), { passive: type !== 'wheel' && type !== 'keydown' });
    }
    canvas.addEventListener('contextmenu', (event) => event.preventDefault());
    new ResizeObserver(() => this.worker.postMessage({ type: 'size', size: this.size() })).observe(canvas);
  }

  size() {
    const rect = this.canvas.getBoundingClientRect();
    return { left: rect.left, top: rect.top, width: this.canvas.clientWidth, height: this.canvas.clientHeight,
             pixelRatio: window.devicePixelRatio || 1 };
  }

  forward(event, fields) {
    if (event.type === 'pointerdown') {
      // Moves and the release outside the canvas still belong to the drag.
      this.canvas.setPointerCapture(event.pointerId);
      this.canvas.focus();
      // Where the canvas lies now, for the controls' reading of where the pointer is.
      this.worker.postMessage({ type: 'size', size: this.size() });
    }
    if (event.type === 'wheel' || (event.type === 'keydown' && VIEW_KEYS.has(event.code))) event.preventDefault();
    const copy = { type: event.type };
    for (const field of fields) copy[field] = event[field];
    this.worker.postMessage({ type: 'event', event: copy });
  }

  // The world waited for no longer is told so (`how`).
  settle(how) {
    const waiting = this.waiting;
    this.waiting = null;
    if (waiting) how(waiting);
  }

  // Shows the meshes of a .glb (a Blob) in place of what was shown. Resolves to true once every
  // mesh is drawn, to false if another world (or none) is shown first; rejects if the .glb cannot
  // be read.
  show(glb) {
    this.settle((waiting) => waiting.resolve(false));
    if (this.broken) return Promise.reject(new Error(`the 3D view stopped: ${this.broken}`));
    const id = ++this.shows;
    return new Promise((resolve, reject) => {
      this.waiting = { id, resolve, reject };
      this.worker.postMessage({ type: 'show', id, glb });
    });
  }

  // Takes away the meshes shown, and stops the building of a view under way.
  clear() {
    this.settle((waiting) => waiting.resolve(false));
    this.worker.postMessage({ type: 'clear' });
  }

  // Lights up one block (its name as the .glb gives it), or none.
  select(name) {
    this.worker.postMessage({ type: 'select', name });
  }

  resetView() {
    this.worker.postMessage({ type: 'reset' });
  }
}
