// The editor's view of one clip, as `clip_spec` answers it (camelCase JSON, members sorted).
// Times are milliseconds; positions are fractions of the source picture unless said otherwise.

export interface Range {
  start: number;
  end: number;
}

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface ClipFacts {
  id: string;
  rank: number;
  title: string | null;
  description: string | null;
  hashtags: string[];
  scored: boolean;
  score: number;
}

export interface ProjectFacts {
  id: string;
  name: string;
}

export interface SourceFacts {
  durationMs: number;
  spanStartMs: number;
  spanEndMs: number;
  width: number;
  height: number;
  frameRate: number | null;
}

export interface Segment {
  source: Range;
  output: Range;
}

export interface Removal {
  range: Range;
  reason: string;
}

export interface EditFacts {
  segments: Segment[];
  removals: Removal[];
}

export type MediaState = "ready" | "missing" | "fetching" | "preparing";

export interface MediaItem {
  id: string;
  kind: string;
  name: string;
  state: MediaState;
  failure: string | null;
  sourceUrl: string | null;
  path: string;
  url: string | null;
  proxyUrl: string | null;
  thumbnailsUrl: string | null;
  thumbnailColumns: number | null;
  thumbnailRows: number | null;
  durationMs: number | null;
  width: number | null;
  height: number | null;
  frameRate: number | null;
  videoCodec: string | null;
  audioCodec: string | null;
  audioChannels: number | null;
  audioSampleRate: number | null;
  sizeBytes: number | null;
  hasAudio: boolean;
  peaks: number[];
  beatsMs: number[];
}

export interface ColourGrade {
  exposure: number;
  contrast: number;
  saturation: number;
  warmth: number;
  look: string | null;
}

export type PieceAudio =
  | { kind: "linked" }
  | { kind: "muted" }
  | {
      kind: "detached";
      media: string | null;
      sourceStartMs: number;
      sourceEndMs: number;
      gainDb: number;
      fadeInMs: number;
      fadeOutMs: number;
    };

export interface Transition {
  kind: string;
  ms: number;
}

/** A box placed by hand in one pane of a layout: centre, zoom and an optional shape of its own. */
export interface PaneBox {
  x: number;
  y: number;
  zoom: number;
  shape?: number;
}

/** An engine crop keyframe: the window's top-left corner at a time of the clip. */
export interface CropKeyframe {
  timeMs: number;
  x: number;
  y: number;
  punch: number;
}

/** What the preview crops for a frame or a timeline cut. */
export interface CropPlan {
  keyframes: CropKeyframe[];
  layout: string;
  cropWidth: number;
  cropHeight: number;
  panes: unknown;
  frameStrip: number;
  fitted?: boolean;
}

export type PieceFraming =
  | { kind: "auto" }
  | { kind: "fit" }
  | { kind: "fill"; x: number; y: number }
  | { kind: "layout"; layout: string; boxes?: PaneBox[]; frame: CropPlan | null };

export interface SequenceItem {
  id: string;
  media: string | null;
  sourceStartMs: number;
  sourceEndMs: number;
  timelineStartMs: number;
  timelineEndMs: number;
  audio: PieceAudio;
  transition: Transition | null;
  framing: PieceFraming;
  speed: number;
  colour: ColourGrade;
}

export interface ManualKeyframe {
  sourceMs: number;
  x: number;
  y: number;
  punch: number;
}

export interface ManualFraming {
  zoom: number;
  keyframes: ManualKeyframe[];
  automatic: string;
}

export interface Filler {
  path: string;
  fromMs: number;
  name: string;
  url: string | null;
  proxyUrl: string | null;
  durationMs: number | null;
}

export interface SafeZones {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

export interface MarkerPoint {
  timeMs: number;
  x: number;
  y: number;
  size: number;
}

export interface FrameFacts {
  layout: string;
  aspectRatio: string;
  width: number;
  height: number;
  manual: ManualFraming | null;
  keyframes: CropKeyframe[];
  cropWidth: number;
  cropHeight: number;
  panes: unknown;
  frameStrip: number;
  fitted?: boolean;
  filler: Filler | null;
  safeZones: SafeZones;
  marker: { paths: MarkerPoint[][] } | null;
}

export interface FollowAnchor {
  sourceMs: number;
  area: Rect;
  corrected: boolean;
}

export interface FollowTarget {
  id: string;
  label: string | null;
  kind: string;
  anchors: FollowAnchor[];
  track: string;
}

export interface FollowReview {
  target: string;
  range: Range;
  reason: string;
}

export interface FollowPlan {
  targets: FollowTarget[];
  range: Range;
  style: string;
  padding: number;
  group: string;
  priority: string | null;
  showMarker: boolean;
  automatic: string;
  review: FollowReview[];
  apart: Range[];
}

export interface WordShift {
  startMs: number;
  endMs: number;
}

export interface CaptionWord {
  text: string;
  range: Range;
  sourceRange: Range;
  hidden: boolean;
  color: string | null;
  shift: WordShift | null;
  phrase: number;
  index: number;
}

export interface CaptionPhrase {
  range: Range;
  words: CaptionWord[];
  /** A height of its own, kept clear of a face; the clip's placement otherwise. */
  placement?: number;
}

export interface CaptionBoundary {
  sourceStartMs: number;
  kind: string;
}

export interface Highlight {
  text: string;
  color: string;
}

export interface CaptionLook {
  textColor: string | null;
  highlightColor: string | null;
  outlineColor: string | null;
  uppercase: boolean | null;
  scale: number | null;
  animation: string | null;
  wordsPerCaption: number | null;
  typeface: string | null;
  tracking: number | null;
  outlineWidth: number | null;
  fontWeight: string | null;
  highlightBox: string | null;
  upcomingColor: string | null;
  shadowColor: string | null;
  shadowOffset: number | null;
  backgroundColor: string | null;
  highlightScale: number | null;
}

export interface Captions {
  enabled: boolean;
  style: string | null;
  placement: number | null;
  look: CaptionLook;
  phrases: CaptionPhrase[];
  boundaries: CaptionBoundary[];
  highlights: Highlight[];
}

export interface TextLook {
  background: string | null;
  outline: string | null;
  bold: boolean;
  uppercase: boolean;
  shadow: boolean;
  typeface: string;
  align: "left" | "center" | "right";
  tracking: number;
}

export interface OverlayMotion {
  enter: string;
  exit: string;
  ms: number;
}

export interface OverlayCrop {
  x: number;
  y: number;
  zoom: number;
}

export type OverlayFraming = { kind: "picture_in_picture"; speaker: Rect } | { kind: "split" };

export interface Overlay {
  id: string;
  kind: string;
  path: string | null;
  url: string | null;
  text: unknown;
  size: number | null;
  color: string | null;
  fromMs: number;
  keepAudio: boolean;
  range: Range;
  placement: string;
  area: unknown;
  corner: unknown;
  scale: number | null;
  opacity: number;
  look: TextLook | null;
  motion: OverlayMotion;
  crop: OverlayCrop;
  framing: OverlayFraming | null;
}

export interface Music {
  path: string;
  url: string | null;
  gainDb: number;
  ducking: boolean;
  fadeInMs: number;
  fadeOutMs: number;
  beatsMs: number[] | null;
  durationMs: number | null;
}

export interface EnvelopePoint {
  atMs: number;
  gainDb: number;
}

export interface SoundLayer {
  id: string;
  kind: string;
  path: string;
  url: string | null;
  range: Range;
  fromMs: number;
  gainDb: number;
  fadeInMs: number;
  fadeOutMs: number;
  muted: boolean;
  envelope: EnvelopePoint[];
  beatsMs: number[] | null;
}

export interface Bus {
  gainDb: number;
  muted: boolean;
}

export interface Mix {
  speech: Bus;
  voiceover: Bus;
  music: Bus;
  effects: Bus;
}

export interface Cleanup {
  denoise: boolean;
  enhance: boolean;
  compress: boolean;
  normalize: boolean;
}

export interface AudioFacts {
  music: Music | null;
  layers: SoundLayer[];
  mix: Mix;
  cleanup: Cleanup;
  speechGainDb: number;
}

export interface Waveform {
  windowMs: number;
  levelsDb: number[];
  detail: unknown;
}

export interface RenderFacts {
  working: boolean;
  progress: number | null;
  failure: string | null;
  needsRender: boolean;
  url: string;
  previewUrl: string | null;
  previewMadeAt: number | null;
}

export interface Capabilities {
  rerenderable: boolean;
  canChangeAspectRatio: boolean;
  canAddMedia: boolean;
  canFindFootage: boolean;
  canPreview: boolean;
  canFollow: boolean;
}

export interface MarkerNote {
  atMs: number;
  author: string;
  text: string;
}

export interface Marker {
  id: string;
  atMs: number;
  durationMs: number;
  name: string;
  description: string;
  category: string;
  notes: MarkerNote[];
  resolved: boolean;
}

export interface Shape {
  id: string;
  aspectRatio: string;
}

export interface EditorView {
  origin: "manual_upload" | "generated_clip";
  clip: ClipFacts;
  project: ProjectFacts;
  source: SourceFacts;
  edit: EditFacts;
  media: MediaItem[];
  sequence: SequenceItem[];
  frame: FrameFacts;
  follow: FollowPlan | null;
  captions: Captions;
  overlays: Overlay[];
  brollSlots: unknown;
  audio: AudioFacts;
  waveform: Waveform | null;
  cover: { atMs: number } | null;
  shapes: Shape[];
  render: RenderFacts;
  capabilities: Capabilities;
  editedAtMs: number | null;
  revision: number;
  markers: Marker[];
  preparing: unknown;
}
