// A compression worker (deflate_pool.mjs): deflates the chunks that conversions offered, one at a
// time in the order they come, on a module of its own (bsp_web_deflate_chunk), and answers each
// with its compressed bytes, { id, data }, or with the failure, { id, error: { kind, message } }.
// A chunk comes as { id, chunk: ArrayBuffer, size, last } (its first `size` bytes); the buffer is
// moved back with the answer, for the next chunk. One worker may serve several conversions at once
// (the page's workers serve every conversion of the page, each through a port of its own): each
// chunk is answered where it came from, and they all share the module and its buffer.
// The module's loading failing is a failure of the worker itself: it is thrown out of the worker,
// which stops, and the pool reports it.

// `module` is a promise of the instantiated module. Gives the function that adds a client:
// serve(listen, answer), where `listen(onMessage)` gives the client's messages and
// `answer(message, transfer)` sends one back to it.
export function serveChunks(module) {
  let queue = module.then((core) => ({ core, room: 0, roomBytes: 0 }));
  queue.catch((error) => setTimeout(() => {
    throw error;
  }));
  return (listen, answer) => listen(({ id, chunk, size, last }) => {
    queue = queue.then((state) => {
      try {
        return deflate(state, answer, id, chunk, new Uint8Array(chunk, 0, size), last);
      } catch (error) {
        // What stops the module (a trap, an abort) stops the worker: thrown out of it, where the
        // pool hears of it, and never left to a promise (a browser tells no one of that).
        setTimeout(() => {
          throw error;
        });
        return new Promise(() => {});
      }
    });
  });

  function deflate(state, answer, id, buffer, chunk, last) {
    const { core } = state;
    if (state.roomBytes < chunk.length || state.room === 0) {
      if (state.room !== 0) core._free(state.room);
      state.room = core._bsp_web_room(chunk.length) >>> 0;
      state.roomBytes = state.room === 0 ? 0 : chunk.length;
    }
    let data = null;
    let status = 1;
    if (state.room !== 0) {
      core.HEAPU8.set(chunk, state.room);
      core.bspOutput = (at, size) => {
        const from = at >>> 0;
        data = core.HEAPU8.slice(from, from + (size >>> 0));
      };
      try {
        status = core._bsp_web_deflate_chunk(state.room, chunk.length, last ? 1 : 0);
      } finally {
        core.bspOutput = null;
      }
    }
    if (status === 0) {
      answer({ id, data, chunk: buffer }, [data.buffer, buffer]);
    } else {
      const { kind, message } = JSON.parse(core.UTF8ToString(core._bsp_web_report()));
      answer({ id, error: { kind, message }, chunk: buffer }, [buffer]);
    }
    return state;
  }
}
