// The caption preview: a 9:16 frame with a sample caption drawn in a style's look, and the small
// style chips. One SVG drawing at every size; the element's CSS width sets the size.
import { memo, useId } from "react";
import {
  NEUTRAL_OVERRIDE,
  PREVIEW_HEIGHT,
  PREVIEW_WIDTH,
  cssColour,
  previewGeometry,
  type BrandOverride,
  type PreviewGeometry,
} from "../../lib/options/looks";
import "./options.css";

const FONT = `"Offline Inter", system-ui, sans-serif`;

function Caption({ g, shadowId }: { g: PreviewGeometry; shadowId: string }) {
  const stroke = g.outline
    ? { stroke: cssColour(g.outline.colour), strokeWidth: g.outline.width, strokeLinejoin: "round" as const }
    : {};
  return (
    <g fontFamily={FONT} fontSize={g.fontSize} fontWeight={g.weight}>
      {g.background && (
        <rect
          data-part="background"
          x={g.background.x}
          y={g.background.y}
          width={g.background.width}
          height={g.background.height}
          rx={g.background.radius}
          fill={cssColour(g.background.colour)}
        />
      )}
      {g.shadow && (
        <defs>
          <filter id={shadowId} x="-20%" y="-50%" width="140%" height="200%">
            <feDropShadow
              dx={0}
              dy={g.shadow.dy}
              stdDeviation={g.shadow.blur / 2}
              floodColor={cssColour([g.shadow.colour[0], g.shadow.colour[1], g.shadow.colour[2], 255])}
              floodOpacity={g.shadow.opacity}
            />
          </filter>
        </defs>
      )}
      {g.box && (
        <rect
          data-part="box"
          x={g.box.x}
          y={g.box.y}
          width={g.box.width}
          height={g.box.height}
          rx={g.box.radius}
          fill={cssColour(g.box.colour)}
        />
      )}
      {g.words.map((word, i) => {
        const plain = word.spoken && g.box !== null;
        return (
          <text
            key={i}
            x={word.x}
            y={g.centreY}
            // Drawn at the width the geometry gave it, so boxes and gaps fit whatever the font.
            textLength={word.width}
            lengthAdjust="spacingAndGlyphs"
            dominantBaseline="central"
            fill={cssColour(word.colour)}
            paintOrder="stroke"
            filter={g.shadow && !plain ? `url(#${shadowId})` : undefined}
            {...(plain ? {} : stroke)}
          >
            {word.text}
          </text>
        );
      })}
    </g>
  );
}

/** The picture-like backdrop the caption sits on. */
function Backdrop({ id, width, height }: { id: string; width: number; height: number }) {
  return (
    <>
      <defs>
        <linearGradient id={`${id}-sky`} x1="0" y1="0" x2="0.4" y2="1">
          <stop offset="0" stopColor="#3b4a6b" />
          <stop offset="0.55" stopColor="#8a6f67" />
          <stop offset="1" stopColor="#2d2a33" />
        </linearGradient>
      </defs>
      <rect width={width} height={height} fill={`url(#${id}-sky)`} />
      <circle cx={width * 0.5} cy={height * 0.42} r={width * 0.22} fill="#c9a58f" opacity={0.55} />
      <rect x={width * 0.2} y={height * 0.55} width={width * 0.6} height={height * 0.45} rx={width * 0.2} fill="#4a3f48" opacity={0.6} />
    </>
  );
}

/** The sample caption in a style's look with a brand's changes; nothing for an unknown style. */
export function CaptionPreview(props: { style: string; override?: BrandOverride; className?: string; label?: string }) {
  const id = useId().replace(/:/g, "");
  const g = previewGeometry(props.style, props.override ?? NEUTRAL_OVERRIDE);
  if (!g) return null;
  return (
    <svg
      className={`caption-preview ${props.className ?? ""}`}
      viewBox={`0 0 ${PREVIEW_WIDTH} ${PREVIEW_HEIGHT}`}
      role="img"
      aria-label={props.label ?? "Caption preview"}
      data-testid="caption-preview"
      data-style={props.style}
    >
      <Backdrop id={id} width={PREVIEW_WIDTH} height={PREVIEW_HEIGHT} />
      <Caption g={g} shadowId={`${id}-shadow`} />
    </svg>
  );
}

const CHIP_HEIGHT = 26;
const CHIP_SIZE = 10;

const sameOverride = (a: BrandOverride | undefined, b: BrandOverride | undefined) =>
  a === b ||
  (a !== undefined &&
    b !== undefined &&
    a.highlight === b.highlight &&
    a.text === b.text &&
    a.outline === b.outline &&
    a.uppercase === b.uppercase &&
    a.scale === b.scale);

/** "The quick brown fox" at 10 points in a style's adjusted look, for the style strips. */
export const StyleChip = memo(
  StyleChipDrawing,
  (a, b) => a.style === b.style && sameOverride(a.override, b.override),
);

function StyleChipDrawing(props: { style: string; override?: BrandOverride }) {
  const id = useId().replace(/:/g, "");
  const sample = { words: ["The quick brown", "fox"], spoken: 1, fontSize: CHIP_SIZE, centreY: CHIP_HEIGHT / 2 };
  const measured = previewGeometry(props.style, props.override ?? NEUTRAL_OVERRIDE, { width: 0, height: CHIP_HEIGHT }, sample);
  if (!measured) return null;
  const last = measured.words[measured.words.length - 1];
  const width = Math.ceil(last.x + last.width - measured.words[0].x + 2 * CHIP_SIZE);
  const g = previewGeometry(props.style, props.override ?? NEUTRAL_OVERRIDE, { width, height: CHIP_HEIGHT }, sample)!;
  return (
    <svg className="style-chip" viewBox={`0 0 ${width} ${CHIP_HEIGHT}`} width={width} height={CHIP_HEIGHT} aria-hidden="true">
      <rect width={width} height={CHIP_HEIGHT} rx={6} fill="#2b2d3a" />
      <Caption g={g} shadowId={`${id}-shadow`} />
    </svg>
  );
}
