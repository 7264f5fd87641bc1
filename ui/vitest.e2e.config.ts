import { defineConfig } from "vitest/config";

// The end-to-end tests: the real desktop program under Xvfb (see e2e/driver.ts). Each test file
// starts its own display; two files at a time keep the machine responsive.
export default defineConfig({
  test: {
    environment: "node",
    include: ["e2e/**/*.e2e.ts"],
    testTimeout: 180_000,
    hookTimeout: 60_000,
    maxWorkers: 2,
  },
});
