import { defineConfig } from "vitest/config";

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
  // Tests read the golden editor views in testdata/ and the typefaces in fonts/.
  server: { fs: { allow: [".", "../testdata", "../fonts"] } },
  test: {
    environment: "jsdom",
    globals: true,
    include: ["src/**/*.test.{ts,tsx}"],
    restoreMocks: true,
    // A whole editor's first render can pass 5 s on a busy two-core machine.
    testTimeout: 15_000,
    setupFiles: ["src/testing/setup.ts"],
    // The stylesheet's text is read by the contrast test.
    css: { include: [/styles\.css/] },
  },
});
