// The display the end-to-end tests run on. One test's program ends and the next one starts on
// the same display at once, and the web view's helper processes leave it a moment after the
// program has ended: a program that connects just as the last of them goes must be served.
import { connect } from "node:net";
import { expect, it } from "vitest";
import { displayPerFile } from "./setup";

const display = displayPerFile();

// The first bytes of an X connection: little-endian, protocol 11.0, no authorisation.
const CONNECTION_SETUP = Buffer.from([0x6c, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0]);

// Opens one X connection and drops it again; true when the server accepted it.
function connectOnce(displayName: string): Promise<boolean> {
  return new Promise((resolve) => {
    const socket = connect(`/tmp/.X11-unix/X${displayName.slice(1)}`);
    socket.once("connect", () => socket.write(CONNECTION_SETUP));
    socket.once("data", (answer) => {
      socket.destroy();
      resolve(answer[0] === 1);
    });
    socket.once("error", () => resolve(false));
    socket.once("close", () => resolve(false));
  });
}

it("accepts every client, also one that connects as the last one leaves", async () => {
  const name = display().name;
  // Four clients, each connecting and leaving over and over, so that again and again one of them
  // arrives while the display has just lost its last client.
  const refusals = await Promise.all(
    Array.from({ length: 4 }, async () => {
      let refused = 0;
      for (let round = 0; round < 300; ++round) {
        if (!(await connectOnce(name))) ++refused;
      }
      return refused;
    }),
  );
  expect(refusals).toEqual([0, 0, 0, 0]);
});
