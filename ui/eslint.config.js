// The page's lint: JavaScript's and TypeScript's recommended rules, and React's hooks rules
// (hooks called in the same order on every render, effects that name what they read, no ref
// read or state set during render, renders free of side effects).
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

export default tseslint.config(
  { ignores: ["dist/", "node_modules/"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ["**/*.{ts,tsx}"],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
    plugins: { "react-hooks": reactHooks },
    rules: {
      ...reactHooks.configs.flat.recommended.rules,
      "react-hooks/exhaustive-deps": "error",
      // This warns that the React Compiler leaves a component alone when it uses a library such
      // as the list virtualiser; the page is not built with that compiler.
      "react-hooks/incompatible-library": "off",
      // Unused names are already errors of the type check (noUnusedLocals); a leading
      // underscore marks a parameter kept for its position.
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }],
    },
  },
  {
    // A test or benchmark probe hands the value a hook returned out of its render on purpose,
    // so the test can drive it; the page's own components never do.
    files: ["**/__tests__/**", "bench/**", "e2e/**"],
    rules: { "react-hooks/globals": "off" },
  },
);
