/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The page's benchmarks (bench/run.sh runs them through `npm run bench`): React in jsdom.
export default defineConfig({
  plugins: [react()],
  test: {
    environment: "jsdom",
    include: ["bench/**/*.bench.tsx"],
    testTimeout: 600_000,
  },
});
