// The compression workers of a library (createLibrary's `workers`): a conversion offers each
// chunk of its world (1 MiB, bsp_web_offer_chunk) and a worker deflates it on a module of its own
// (deflate_worker.mjs) while the conversion goes on; the compressed chunks are put in their places
// among the container's pieces once they are back. The chunks are deflated alone, so any worker
// may take any chunk and the container is the one the calling thread would have made.
//
// Memory: the chunks on their way (copied out of the module, not yet back) stay within
// IN_FLIGHT_BUDGET bytes; a chunk offered beyond it is compressed by the calling thread, as is
// every chunk where no worker can be had. The conversion is one synchronous call: where the
// platform lets the calling thread take a worker's answer during the call (Node.js, through
// receiveMessageOnPort), the budget is freed as chunks come back; elsewhere (a browser) only
// after the call, so a world larger than the budget has its first chunks compressed by the workers
// and the rest by the calling thread.
//
// A worker (startWorker's channel):
//   post(message, transfer)  sends a message: { id, chunk: ArrayBuffer, size, last }, the chunk in
//                            the buffer's first `size` bytes, the buffer moved (and moved back
//                            with the answer, as `chunk`, to carry a later chunk: the memory of
//                            the chunks on their way is allocated once, not once per chunk)
//   poll()                   a message that has arrived, taken at once, or undefined
//   listen(onMessage, onFailure)  messages { id, data } or { id, error: { kind, message } } (a
//                            failure that the job rejects with as an Error whose workerReport is
//                            that object); a worker that stops is onFailure(error)
//   hold(busy)               whether the worker is to keep the process alive (it is while chunks
//                            are on their way, never when idle)
//   close()                  ends it

// The most bytes of chunks on their way to and in the workers.
export const IN_FLIGHT_BUDGET = 64 << 20;

// `startWorker()` gives a new worker's channel, or throws when none can be had.
export function createDeflatePool(startWorker) {
  const workers = [];
  let nextId = 1;
  const waiting = new Map(); // chunk id -> { job, worker, bytes }
  const spare = []; // buffers back from the workers, for the next chunks

  function add() {
    const worker = { channel: startWorker(), chunks: 0 };
    worker.channel.listen((message) => answered(message), (error) => stopped(worker, error));
    worker.channel.hold(false);
    workers.push(worker);
    return worker;
  }

  function answered(message) {
    if (message.chunk instanceof ArrayBuffer && spare.length < IN_FLIGHT_BUDGET / (1 << 20)) spare.push(message.chunk);
    const entry = waiting.get(message.id);
    if (!entry) return; // a chunk of a conversion that failed meanwhile
    waiting.delete(message.id);
    const { job, worker } = entry;
    if (--worker.chunks === 0) worker.channel.hold(false);
    job.answered(message, entry.bytes);
  }

  function stopped(worker, error) {
    const at = workers.indexOf(worker);
    if (at < 0) return;
    workers.splice(at, 1);
    const failure = new Error(`bspconvert: a compression worker stopped: ${error?.message ?? error}`);
    for (const [id, entry] of waiting) {
      if (entry.worker !== worker) continue;
      waiting.delete(id);
      entry.job.failed(failure);
    }
    try {
      worker.channel.close();
    } catch {
      // already gone
    }
  }

  function poll() {
    for (const worker of [...workers]) {
      for (let message = worker.channel.poll(); message !== undefined; message = worker.channel.poll())
        answered(message);
    }
  }

  // The pool's worker after the `have` that a job has, started when there is none yet; null when
  // none can be started.
  function another(have) {
    const idle = workers.find((worker) => !have.includes(worker));
    if (idle) return idle;
    try {
      return add();
    } catch {
      return null;
    }
  }

  return {
    // One conversion's use of at most `count` workers, each taken (and started, the first time)
    // only when the others it has are all busy, so that a world of a few chunks starts few:
    // `chunkDone(bytes)` is told, on the calling thread, of each chunk's bytes as the chunk is
    // compressed by a worker.
    job(count, chunkDone) {
      const mine = [];
      let noMore = false;
      const results = new Map(); // chunk id -> its compressed bytes
      let inFlight = 0;
      let failure = null;
      let settle = null;
      const job = {
        answered(message, bytes) {
          inFlight -= bytes;
          if (message.error) {
            job.failed(Object.assign(new Error(message.error.message), { workerReport: message.error }));
            return;
          }
          results.set(message.id, message.data);
          try {
            chunkDone(bytes);
          } catch (error) {
            job.failed(error);
            return;
          }
          if (settle && inFlight === 0) settle();
        },
        failed(error) {
          failure ??= error;
          if (settle) settle();
        },
        // Takes a copy of the chunk for a worker: its id, or 0 when the calling thread is to
        // compress it (no worker, or the budget spent).
        offer(chunk, last) {
          if (failure) throw failure;
          poll();
          if (failure) throw failure;
          if (inFlight + chunk.length > IN_FLIGHT_BUDGET) return 0;
          const live = mine.filter((worker) => workers.includes(worker));
          let worker = live.length === 0 ? null : live.reduce((least, next) => (next.chunks < least.chunks ? next : least));
          if ((!worker || worker.chunks > 0) && live.length < count && !noMore) {
            const added = another(live);
            if (added) {
              mine.push(added);
              worker = added;
            } else {
              noMore = true;
            }
          }
          if (!worker) return 0;
          let buffer = spare.pop();
          if (!buffer || buffer.byteLength < chunk.length) buffer = new ArrayBuffer(Math.max(chunk.length, 1 << 20));
          new Uint8Array(buffer, 0, chunk.length).set(chunk);
          const id = nextId++;
          waiting.set(id, { job, worker, bytes: chunk.length });
          inFlight += chunk.length;
          if (worker.chunks++ === 0) worker.channel.hold(true);
          worker.channel.post({ id, chunk: buffer, size: chunk.length, last }, [buffer]);
          return id;
        },
        // The compressed chunks by id, once every chunk is back; rejects with the first failure.
        finished() {
          return new Promise((resolve, reject) => {
            settle = () => {
              if (failure) {
                job.abandon();
                reject(failure);
              } else if (inFlight === 0) {
                resolve(results);
              }
            };
            poll();
            settle();
          });
        },
        // Forgets the chunks still on their way (a conversion that failed).
        abandon() {
          for (const [id, entry] of waiting) {
            if (entry.job !== job) continue;
            waiting.delete(id);
            if (--entry.worker.chunks === 0) entry.worker.channel.hold(false);
          }
          inFlight = 0;
        },
      };
      return job;
    },

    // The workers started and not stopped.
    get size() {
      return workers.length;
    },

    // Ends every worker (the next job starts new ones).
    close() {
      for (const worker of workers.splice(0)) worker.channel.close();
    },
  };
}
