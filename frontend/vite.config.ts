import { defineConfig } from "vitest/config";

// Waits in tests are multiplied by TOLVO_TEST_SLOWDOWN, which the test run sets on a small or busy machine.
const environment = (globalThis as { process?: { env: Record<string, string | undefined> } }).process?.env ?? {};
const slowdown = Math.min(100, Math.max(1, Math.floor(Number(environment.TOLVO_TEST_SLOWDOWN) || 1)));

// The host embeds the built files under fixed names, so the output carries no content hashes.
export default defineConfig({
  base: "/",
  esbuild: { jsx: "automatic" },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      // Libraries mark modules "use client" for server rendering, which a page bundle has no use for.
      onwarn(warning, warn) {
        if (warning.code !== "MODULE_LEVEL_DIRECTIVE") warn(warning);
      },
      output: {
        entryFileNames: "assets/index.js",
        chunkFileNames: "assets/[name].js",
        // Typefaces come from the repository's fonts/ folder and are served as /fonts/editor/<file>.
        assetFileNames: (asset) =>
          asset.names.some((name) => name.endsWith(".css"))
            ? "assets/index.css"
            : asset.names.some((name) => name.endsWith(".ttf"))
              ? "fonts/editor/[name][extname]"
              : "assets/[name][extname]",
        inlineDynamicImports: true,
      },
    },
  },
  // Tests read the golden editor views in testdata/, the typefaces in fonts/, and the back end's named
  // texts: event names and payload keys, link failure kinds, the engine's refusal marks.
  server: { fs: { allow: [".", "../testdata", "../fonts", "../src/events", "../src/download", "../src/engine"] } },
  test: {
    environment: "jsdom",
    globals: true,
    include: ["src/**/*.test.{ts,tsx}"],
    restoreMocks: true,
    // A whole editor's first render can pass 5 s on a busy two-core machine; the test run scales
    // the limit further on a small or loaded one.
    testTimeout: 15_000 * slowdown,
    // A worker per core: by default one core is left to the main process, which only hands out
    // files here, so a two-core machine would run the files one at a time.
    maxWorkers: "100%",
    setupFiles: ["src/testing/setup.ts"],
    env: { TOLVO_TEST_SLOWDOWN: String(slowdown) },
    // Stylesheets read as text (the contrast test, the screen styles check) get their text.
    css: { include: [/styles\.css/, /\.css\?raw$/] },
  },
});
