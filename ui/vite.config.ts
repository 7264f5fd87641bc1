/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The desktop program embeds exactly three files: index.html, one script module and one style
// sheet under assets/, so everything is bundled into one chunk and nothing is inlined.
export default defineConfig({
  plugins: [react()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: {
        inlineDynamicImports: true,
        entryFileNames: "assets/index-[hash].js",
        assetFileNames: "assets/index-[hash][extname]",
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/__tests__/**/*.test.{ts,tsx}"],
    // Whole-page tests render the app in jsdom; CTest runs them beside the desktop tests, and on
    // a busy machine one such test can take longer than Vitest's default 5 s.
    testTimeout: 30_000,
  },
});
