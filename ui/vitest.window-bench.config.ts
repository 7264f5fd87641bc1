import { defineConfig } from "vitest/config";

// The page's benchmark in the real window (bench/suites/page.sh), through the end-to-end driver.
export default defineConfig({
  test: {
    environment: "node",
    include: ["e2e/**/*.bench.ts"],
    testTimeout: 600_000,
    hookTimeout: 60_000,
  },
});
