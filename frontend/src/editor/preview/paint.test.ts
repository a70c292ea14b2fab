import { NEUTRAL_COLOUR } from "../model/change";
import type { EditorView, FrameFacts } from "../model/view";
import { blurRadius, paint, paintTransition, type PaintSetting } from "./paint";
import type { Frames } from "../context/player";
import { FakeMedia, mediaItem, piece, viewOf } from "./test_media";
import { RecordingSurface } from "./test_surface";
import { piecesToPlay } from "../model/timeline/pieces";

const W = 540;
const H = 960;

describe("transitions", () => {
  const run = (kind: string, progress: number) => {
    const ctx = new RecordingSurface(W, H);
    paintTransition(ctx, kind, progress, () => ctx.fillRect(0, 0, 1, 1), () => ctx.drawImage("in" as never, 0, 0, 1, 1, 0, 0, 1, 1));
    return ctx.drawn.map((d) => ({
      what: d.what === "fill #000" && d.to[2] === 1 ? "leaving" : d.what === "in" ? "current" : "black",
      alpha: d.alpha,
      shift: d.shift,
      scale: d.scale,
      clip: d.clip,
    }));
  };
  const at = (what: string, more: Partial<{ alpha: number; shift: [number, number]; scale: number; clip: string | null }> = {}) => ({
    what, alpha: 1, shift: [0, 0], scale: 1, clip: null, ...more,
  });

  test.each([
    ["crossfade", 0.3, [at("leaving"), at("current", { alpha: 0.3 })]],
    ["pixelize", 0.3, [at("leaving"), at("current", { alpha: 0.3 })]],
    ["no_such_kind", 0.6, [at("leaving"), at("current", { alpha: 0.6 })]],
    ["dip_to_black", 0.25, [at("leaving"), at("black", { alpha: 0.5 })]],
    ["dip_to_black", 0.5, [at("current"), at("black", { alpha: 1 })]],
    ["dip_to_black", 0.75, [at("current"), at("black", { alpha: 0.5 })]],
    ["wipe_left", 0.25, [at("leaving"), at("current", { clip: "rect 405,0,135,960" })]],
    ["wipe_right", 0.25, [at("leaving"), at("current", { clip: "rect 0,0,135,960" })]],
    ["slide_left", 0.25, [at("leaving", { shift: [-135, 0] }), at("current", { shift: [405, 0] })]],
    ["slide_right", 0.25, [at("leaving", { shift: [135, 0] }), at("current", { shift: [-405, 0] })]],
    ["slide_up", 0.5, [at("leaving", { shift: [0, -480] }), at("current", { shift: [0, 480] })]],
    ["circle_open", 0.5, [at("leaving"), at("current", { clip: `circle 270,480,${Math.round(Math.hypot(W, H) * 250) / 1000}` })]],
    ["zoom_in", 0.5, [at("current"), at("leaving", { alpha: 0.5, scale: 1.5, shift: [-135, -240] })]],
  ])("%s at %d", (kind, progress, expected) => {
    expect(run(kind, progress)).toEqual(expected);
  });
});

const FRAME: FrameFacts = {
  layout: "active_speaker", aspectRatio: "9:16", width: 1080, height: 1920, manual: null,
  keyframes: [{ timeMs: 0, x: 0.3, y: 0, punch: 1 }], cropWidth: 0.31640625, cropHeight: 1, panes: null, frameStrip: 0.25,
  filler: null, safeZones: { left: 0, right: 0, top: 0, bottom: 0 }, marker: null,
};

function framesOf(view: EditorView, t = 0, named: Record<string, FakeMedia> = {}): Frames {
  const [first] = piecesToPlay(view);
  const element = Object.assign(new FakeMedia(), { videoWidth: 1920, videoHeight: 1080 });
  named["picture"] = element;
  return { current: { element: element.asVideo(), piece: first }, leaving: null, progress: t };
}

function draw(view: EditorView, more: Partial<PaintSetting> = {}) {
  const named: Record<string, FakeMedia> = {};
  const frames = framesOf(view, 0, named);
  const scratch = new RecordingSurface(0, 0);
  const ctx = new RecordingSurface(W, H, (image) =>
    image === named.picture ? "picture" : image === "scratch" ? "scratch" : image === more.filler?.image ? "below" : "?");
  const grade = more.grade ?? ((c) => (c.look ? `url(#${c.look})` : "none"));
  const outer = paint(ctx, frames, {
    view, clipMs: 0, canFilter: false, grade, filler: null,
    scratch: (w, h) => ((scratch.canvas = { width: w, height: h }), { surface: scratch, image: "scratch" as never }),
    ...more,
  });
  return { drawn: ctx.drawn.slice(1).map((d) => ({ what: d.what, from: d.from, to: d.to, filter: d.filter })), outer, scratch: scratch.drawn };
}

const framed = (framing: unknown, frame: Partial<FrameFacts> = {}, more: object = {}) =>
  ({ ...viewOf([piece("a", 0, 5000, { framing: framing as never, ...more })]), frame: { ...FRAME, ...frame } }) as EditorView;

describe("painting by framing", () => {
  test("no frame with data: only black", () => {
    const ctx = new RecordingSurface(W, H);
    paint(ctx, { current: null, leaving: null, progress: 0 }, { view: framed({ kind: "auto" }), clipMs: 0, canFilter: false, grade: () => "none", filler: null, scratch: () => null });
    expect(ctx.drawn).toEqual([expect.objectContaining({ what: "fill #000", to: [0, 0, W, H] })]);
  });

  test.each([
    ["fill at the left edge", { kind: "fill", x: 0, y: 0.5 }, [{ what: "picture", from: [0, 0, 607.5, 1080], to: [0, 0, W, H] }]],
    ["fill at the right edge", { kind: "fill", x: 1, y: 0.5 }, [{ what: "picture", from: [1312.5, 0, 607.5, 1080], to: [0, 0, W, H] }]],
    ["fit: the whole picture, centred", { kind: "fit" }, [{ what: "picture", from: [0, 0, 1920, 1080], to: [0, 328.125, W, 303.75] }]],
    ["the clip's plan: its crop stretched", { kind: "auto" }, [{ what: "picture", from: [576, 0, 607.5, 1080], to: [0, 0, W, H] }]],
  ])("%s", (_name, framing, expected) => {
    expect(draw(framed(framing)).drawn).toEqual(expected.map((e) => ({ ...e, filter: "none" })));
  });

  test("a borrowed piece is fitted whatever the clip's framing", () => {
    const view = { ...framed({ kind: "auto" }, {}, { media: "/m/b.mp4" }), media: [mediaItem("/m/b.mp4")] } as EditorView;
    expect(draw(view).drawn).toEqual([{ what: "picture", from: [0, 0, 1920, 1080], to: [0, 328.125, W, 303.75], filter: "none" }]);
  });

  test("a blurred background: a small cover copy scaled up, then the picture fitted", () => {
    const r = blurRadius(W);
    const { drawn, scratch } = draw(framed({ kind: "auto" }, { layout: "blurred_background" }));
    const w = Math.round(W / r);
    const h = Math.round(H / r);
    expect(scratch).toHaveLength(1);
    expect(scratch[0].to).toEqual([0, 0, w, h]);
    expect(drawn).toEqual([
      { what: "scratch", from: [0, 0, w, h], to: [0, 0, W, H], filter: "none" },
      { what: "picture", from: [0, 0, 1920, 1080], to: [0, 328.125, W, 303.75], filter: "none" },
    ]);
  });

  test("with canvas filters the blur is a filter", () => {
    const { drawn, scratch } = draw(framed({ kind: "auto" }, { layout: "blurred_background" }), { canFilter: true });
    expect(scratch).toEqual([]);
    expect(drawn[0].filter).toBe(`blur(${blurRadius(W)}px)`);
    expect(drawn[1].filter).toBe("none");
  });

  test("crop over the frame: the crop above, the whole picture in the bottom strip", () => {
    const { drawn } = draw(framed({ kind: "auto" }, { layout: "action_over_frame", frameStrip: 0.25 }));
    expect(drawn).toEqual([
      { what: "picture", from: [576, 0, 607.5, 1080], to: [0, 0, W, 720], filter: "none" },
      { what: "picture", from: [0, 0, 1920, 1080], to: [56.667, 720, 426.667, 240], filter: "none" },
    ]);
  });

  test("a piece's own layout: its panes in rows, a fitted one over a blurred fill", () => {
    const plan = {
      layout: "split_screen", keyframes: [], cropWidth: 0, cropHeight: 0, frameStrip: 0,
      panes: [{ crop: { x: 0, y: 0, width: 0.5, height: 0.5 } }, { crop: { x: 0.5, y: 0.5, width: 0.5, height: 0.5 }, fitted: true }],
    };
    const { drawn, scratch } = draw(framed({ kind: "layout", layout: "split_screen", frame: plan }));
    expect(scratch).toHaveLength(1);
    expect(drawn.map((d) => [d.what, d.from, d.to])).toEqual([
      ["picture", [0, 0, 960, 540], [0, 0, W, 480]],
      ["scratch", expect.any(Array), [0, 480, W, 480]],
      ["picture", [960, 540, 960, 540], [0, 568.125, W, 303.75]],
    ]);
  });

  // Each half of the 9:16 frame is 9:8: a box of zoom z is 1080 / z high and 9/8 of that wide.
  test.each([
    ["drawn as its boxes place them", [{ x: 0.25, y: 0.5, zoom: 2 }, { x: 0.75, y: 0.5, zoom: 2 }], [[480, 540, 2], [1440, 540, 2]]],
    ["without boxes, the default boxes", undefined, [[480, 540, 1], [1440, 540, 1]]],
  ])("a piece's own layout without a frame: %s", (_name, boxes, centres) => {
    const { drawn } = draw(framed({ kind: "layout", layout: "split_screen", boxes, frame: null }, { filler: null }));
    const crops = centres.map(([x, y, zoom]) => {
      const [w, h] = [(1080 / zoom) * (9 / 8), 1080 / zoom];
      return [Math.min(1920 - w, Math.max(0, x - w / 2)), y - h / 2, w, h];
    });
    expect(drawn.map((d) => [d.what, d.from, d.to])).toEqual([
      ["picture", crops[0], [0, 0, W, 480]],
      ["picture", crops[1], [0, 480, W, 480]],
    ]);
  });

  // A 9:16 frame over a video below: the window fills the 9:8 upper pane unstretched (its source part is 9:8
  // too), the video covers the lower; a cut's own pane each keeps its lower part before the video has a frame.
  const below = { image: "below" as never, width: 1280, height: 720 };
  const FILLER = { path: "/m/below.mp4", fromMs: 0, name: "below", url: "asset://below", proxyUrl: null, durationMs: 4000 };
  test.each<[string, unknown, Partial<FrameFacts>, PaintSetting["filler"]]>([
    ["the clip's pane each", { kind: "auto" }, { layout: "split_screen", filler: FILLER }, below],
    ["a cut's own pane each", { kind: "layout", layout: "split_screen", boxes: [{ x: 0.45, y: 0.5, zoom: 1 }], frame: null }, { filler: FILLER }, below],
    ["a cut's own pane each, its video not ready", { kind: "layout", layout: "split_screen", frame: null }, { filler: FILLER }, null],
  ])("over a video below, %s", (_name, framing, frame, filler) => {
    const { drawn } = draw(framed(framing, frame), { filler });
    const [top, ...rest] = drawn;
    expect([top.what, top.to]).toEqual(["picture", [0, 0, W, 480]]);
    expect(top.from![2] / top.from![3]).toBeCloseTo(W / 480, 6);
    expect(rest.map((d) => [d.what, d.to])).toEqual(filler ? [["below", [0, 480, W, 480]]] : []);
  });

  test("a hand framing follows its keyframes in recording time", () => {
    const manual = { zoom: 1, automatic: "active_speaker", keyframes: [{ sourceMs: 0, x: 0.2, y: 0.5, punch: 1 }, { sourceMs: 10_000, x: 0.8, y: 0.5, punch: 1 }] };
    const view = framed({ kind: "auto" }, { manual, keyframes: [] });
    const piece0 = piecesToPlay(view)[0];
    const element = Object.assign(new FakeMedia(), { videoWidth: 1920, videoHeight: 1080 });
    const ctx = new RecordingSurface(W, H);
    paint(ctx, { current: { element: element.asVideo(), piece: piece0 }, leaving: null, progress: 0 }, {
      view, clipMs: 2_500, canFilter: false, grade: () => "none", filler: null, scratch: () => null,
    });
    // 2.5 s of 10 s: the centre has moved a quarter of the way from 0.2 to 0.8.
    const [sx, , sw] = ctx.drawn[1].from!;
    expect((sx + sw / 2) / 1920).toBeCloseTo(0.35, 6);
  });

  test("the grade goes on the canvas element when the context cannot filter, else on each frame", () => {
    const mono = { ...NEUTRAL_COLOUR, saturation: 0, look: "mono" };
    const view = framed({ kind: "fit" }, {}, { colour: mono });
    expect(draw(view).outer).toBe("url(#mono)");
    const filtered = draw(view, { canFilter: true });
    expect(filtered.outer).toBe("none");
    expect(filtered.drawn[0].filter).toBe("url(#mono)");
  });
});
