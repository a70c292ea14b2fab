import { readdirSync, readFileSync } from "node:fs";
import { resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { defineConfig, type Plugin } from "vitest/config";

const FONTS = fileURLToPath(new URL("../fonts", import.meta.url));

/** Every typeface in the repository's fonts/ folder, served as /fonts/editor/<file> (captions name them at run time). */
function editorFonts(): Plugin {
  return {
    name: "tolvo-editor-fonts",
    apply: "build",
    generateBundle(_options, bundle) {
      for (const file of readdirSync(FONTS).filter((name) => name.endsWith(".ttf")).sort()) {
        const fileName = `fonts/editor/${file}`;
        if (!(fileName in bundle)) this.emitFile({ type: "asset", fileName, source: readFileSync(resolve(FONTS, file)) });
      }
    },
  };
}

// The host embeds the built files under fixed names, so the output carries no content hashes.
export default defineConfig({
  base: "/",
  plugins: [editorFonts()],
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
  // Tests read the golden editor views in the repository's testdata/ folder.
  server: { fs: { allow: [".", "../testdata"] } },
  test: {
    environment: "jsdom",
    globals: true,
    include: ["src/**/*.test.{ts,tsx}"],
    restoreMocks: true,
    setupFiles: ["src/testing/setup.ts"],
    // The stylesheet's text is read by the contrast test.
    css: { include: [/styles\.css/] },
  },
});
