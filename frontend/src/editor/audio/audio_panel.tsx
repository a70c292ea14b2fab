// The Audio panel (tool "audio"): the mixer and its meter, speech clean-up, the music bed and the
// sounds laid over the clip with their levels, fades and volume over time.
import { useState, type ReactNode } from "react";
import { AudioLines, Mic, Music as MusicIcon, Sparkles, Trash2, Volume2, VolumeX } from "lucide-react";
import { useEditing, useEditorState, usePlatform } from "../context/providers";
import { textOf } from "../context/platform";
import { usePlayhead } from "../context/player";
import { clip_length } from "../model/timeline/pieces";
import { fileName, type LaneId } from "../model/timeline/lanes";
import { formatTimecode, frameMs, snapToFrame } from "../model/timeline/time";
import type { Cleanup, EditorView, Mix, SoundLayer } from "../model/view";
import { CHANNEL_LABELS, CHANNELS, LIMITS, NEW_BED, keptPoints, type Channel } from "./gains";
import { LAYER_BUTTONS, LAYER_KINDS, newLayer, pointPlace, pointRefusal, withPointAt, withPointLevel, withoutPoint, type LayerKind, type PickedSound } from "./layers";
import { isLoud, useMeter } from "./meter";
import { SliderRow, TimeField as TimeFieldRow, type SliderRowProps, type TimeFieldProps } from "../kits/rows/rows";
import "./audio.css";

export const AUDIO_NOTES = {
  mixer:
    "The meter shows everything the preview plays. Ducking here is an approximation that follows the recording’s own speech; the rendered clip has the exact mix.",
  speech: "Done when the clip is rendered, to a copy. The recording itself is never changed.",
  noBed: "A bed runs under the whole clip and drops under speech. For music at one moment, add a cue below.",
  noLayers: "Nothing yet. A take, a cue or an effect is added where the playhead is, and shows on its own row on the timeline.",
  flat: "Flat. A point at the playhead holds its level there, and the take runs straight from one point to the next.",
} as const;

const CLEANUP: { key: keyof Cleanup; label: string; hint: string }[] = [
  { key: "denoise", label: "Take out background noise", hint: "A fan, a room, a hiss" },
  { key: "enhance", label: "Make the voice clearer", hint: "Lifts the words, drops the rumble" },
  { key: "compress", label: "Even out the level", hint: "Between a whisper and a shout" },
  { key: "normalize", label: "Match what feeds play at", hint: "So the clip is not quieter than what is around it" },
];

const LANE_LABELS: Partial<Record<LaneId, string>> = { voiceover: "Voiceover", music: "Music", sfx: "Effects" };
const laneOf = (kind: string): LaneId => (kind === "voiceover" ? "voiceover" : kind === "music" ? "music" : "sfx");
export const lockSentence = (lane: LaneId): string => `The ${LANE_LABELS[lane] ?? lane} track is locked.`;

/** "+3.5 dB", "0.0 dB", "-6.0 dB" */
export function dbText(db: number): string {
  const fixed = db.toFixed(1);
  return `${db > 0 ? "+" : ""}${fixed === "-0.0" ? "0.0" : fixed} dB`;
}

const ICONS: Record<string, ReactNode> = {
  voiceover: <Mic size={14} aria-hidden />,
  music: <MusicIcon size={14} aria-hidden />,
  effect: <Sparkles size={14} aria-hidden />,
};

interface Picker {
  pickMedia?: (kind: string) => Promise<PickedSound | null>;
}

// The panel's rows: the shared slider and timecode field in the panel's own layout.
const Slider = (props: Omit<SliderRowProps, "className">) => <SliderRow {...props} className="audio-slider" />;

function Meter() {
  const value = useMeter();
  return (
    <div
      className={`audio-meter${isLoud(value) ? " loud" : ""}`}
      role="meter"
      aria-label="How loud the preview is"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={Math.round(value * 100)}
    >
      <div className="audio-meter-fill" style={{ width: `${value * 100}%` }} />
    </div>
  );
}

function Mixer({ view, run }: { view: EditorView; run: (mix: Mix, key?: string) => void }) {
  const disabled = !view.capabilities.rerenderable;
  const mix = view.audio.mix;
  return (
    <section className="audio-section" aria-label="Mixer">
      <h3>Mixer</h3>
      <Meter />
      {CHANNELS.map((channel: Channel) => {
        const label = CHANNEL_LABELS[channel];
        const bus = mix[channel];
        return (
          <div className="audio-channel" key={channel}>
            <button
              type="button"
              className="icon-button"
              aria-label={`${bus.muted ? "Unmute" : "Mute"} ${label.toLowerCase()}`}
              aria-pressed={bus.muted}
              disabled={disabled}
              onClick={() => run({ ...mix, [channel]: { ...bus, muted: !bus.muted } })}
            >
              {bus.muted ? <VolumeX size={14} aria-hidden /> : <Volume2 size={14} aria-hidden />}
            </button>
            <Slider
              label={label}
              drag={`audio-mix-${channel}`}
              value={bus.gainDb}
              min={LIMITS.fader.least}
              max={LIMITS.fader.most}
              step={LIMITS.fader.step}
              text={dbText(bus.gainDb)}
              disabled={disabled || bus.muted}
              onChange={(gainDb, key) => run({ ...mix, [channel]: { ...bus, gainDb } }, key)}
            />
          </div>
        );
      })}
      <p className="muted small">{AUDIO_NOTES.mixer}</p>
    </section>
  );
}

const TimeField = (props: Omit<TimeFieldProps, "className">) => <TimeFieldRow {...props} className="audio-time" />;

export function LayerControls(props: {
  view: EditorView;
  layer: SoundLayer;
  playhead: number;
  lock: string | null;
  change: (layer: SoundLayer, describing: string, key?: string) => void;
  remove: () => void;
}) {
  const { view, layer, playhead, lock, change } = props;
  const disabled = !view.capabilities.rerenderable || lock !== null;
  const frameRate = view.source.frameRate;
  const clipMs = clip_length(view);
  const points = keptPoints(layer.envelope);
  const refusal = lock ?? pointRefusal(layer, playhead);
  const retime = (start: number, end: number) => {
    const s = Math.max(0, Math.min(clipMs, snapToFrame(start, frameRate)));
    const e = Math.max(0, Math.min(clipMs, snapToFrame(end, frameRate)));
    if (e - s < frameMs(frameRate)) return;
    change({ ...layer, range: { start: s, end: e } }, "retiming a take");
  };
  const placeText = (i: number) => {
    const place = pointPlace(layer, points[i]);
    if (place === "before") return "Before it starts";
    if (place === "after") return "After it ends";
    return formatTimecode(place.atMs, frameRate);
  };
  return (
    <div className="audio-layer-controls" aria-label={`${fileName(layer.path)} settings`} role="group">
      {lock && <p className="muted small">{lock}</p>}
      <button
        type="button"
        className="button"
        disabled={disabled}
        onClick={() => change({ ...layer, muted: !layer.muted }, layer.muted ? "letting it be heard" : "silencing it")}
      >
        {layer.muted ? "Let it be heard" : "Silence it"}
      </button>
      <Slider
        label="Level"
        drag={`audio-layer-level-${layer.id}`}
        value={layer.gainDb}
        min={LIMITS.layer.least}
        max={LIMITS.layer.most}
        step={0.5}
        text={dbText(layer.gainDb)}
        disabled={disabled}
        onChange={(gainDb, key) => change({ ...layer, gainDb }, "setting a level", key)}
      />
      <Slider
        label="Fade in"
        drag={`audio-layer-in-${layer.id}`}
        value={layer.fadeInMs}
        min={0}
        max={LIMITS.fade.most}
        step={LIMITS.fade.step}
        text={`${layer.fadeInMs} ms`}
        disabled={disabled}
        onChange={(fadeInMs, key) => change({ ...layer, fadeInMs }, "fading a take", key)}
      />
      <Slider
        label="Fade out"
        drag={`audio-layer-out-${layer.id}`}
        value={layer.fadeOutMs}
        min={0}
        max={LIMITS.fade.most}
        step={LIMITS.fade.step}
        text={`${layer.fadeOutMs} ms`}
        disabled={disabled}
        onChange={(fadeOutMs, key) => change({ ...layer, fadeOutMs }, "fading a take", key)}
      />
      <div className="audio-envelope" role="group" aria-label="Volume over time">
        <h4>Volume over time</h4>
        {points.length === 0 && <p className="muted small">{AUDIO_NOTES.flat}</p>}
        {points.map((p, i) => (
          <div className="audio-point" key={p.atMs}>
            <Slider
              label={placeText(i)}
              drag={`audio-point-${layer.id}-${p.atMs}`}
              value={Math.max(LIMITS.pointShown.least, Math.min(LIMITS.pointShown.most, p.gainDb))}
              min={LIMITS.pointShown.least}
              max={LIMITS.pointShown.most}
              step={LIMITS.pointShown.step}
              text={dbText(p.gainDb)}
              disabled={disabled}
              onChange={(db, key) => change(withPointLevel(layer, i, db), "shaping a sound’s volume", key)}
            />
            <button
              type="button"
              className="icon-button"
              aria-label={`Remove the point at ${placeText(i)}`}
              disabled={disabled}
              onClick={() => change(withoutPoint(layer, i), "shaping a sound’s volume")}
            >
              <Trash2 size={14} aria-hidden />
            </button>
          </div>
        ))}
        <button
          type="button"
          className="button"
          disabled={disabled || refusal !== null}
          title={refusal ?? undefined}
          onClick={() => {
            const shaped = withPointAt(layer, playhead);
            if (shaped) change(shaped, "shaping a sound’s volume");
          }}
        >
          Add a point here
        </button>
        {refusal && refusal !== lock && <p className="muted small">{refusal}</p>}
      </div>
      <TimeField label="Heard from" value={layer.range.start} frameRate={frameRate} disabled={disabled} onCommit={(ms) => retime(ms, layer.range.end)} />
      <TimeField label="Until" value={layer.range.end} frameRate={frameRate} disabled={disabled} onCommit={(ms) => retime(layer.range.start, ms)} />
      <TimeField
        label="Starts in the file at"
        value={layer.fromMs}
        frameRate={frameRate}
        disabled={disabled}
        onCommit={(ms) => change({ ...layer, fromMs: Math.max(0, Math.round(ms)) }, "trimming a take")}
      />
      <button type="button" className="button" disabled={disabled} onClick={props.remove}>
        Remove
      </button>
    </div>
  );
}

export function AudioPanel() {
  const { store } = useEditing();
  const state = useEditorState();
  const platform = usePlatform() as unknown as Picker;
  const playhead = usePlayhead();
  const view = state.view;
  const [selected, setSelected] = useState<string | null>(null);
  const [picking, setPicking] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const rerenderable = view.capabilities.rerenderable;
  const lockOf = (lane: LaneId) => (state.locked.includes(lane) ? lockSentence(lane) : null);
  const music = view.audio.music;
  const musicLock = lockOf("music");

  const pick = async (): Promise<PickedSound | null> => {
    if (!platform.pickMedia) return null;
    setPicking(true);
    setFailure(null);
    try {
      return await platform.pickMedia("audio");
    } catch (error) {
      setFailure(textOf(error));
      return null;
    } finally {
      setPicking(false);
    }
  };

  const setBed = async () => {
    const file = await pick();
    if (!file) return;
    const base = music
      ? { gainDb: music.gainDb, duck: music.ducking, fadeInMs: music.fadeInMs, fadeOutMs: music.fadeOutMs }
      : { ...NEW_BED };
    store.run({ kind: "music", path: file.path, ...base });
  };

  const changeBed = (over: Partial<{ gainDb: number; duck: boolean; fadeInMs: number; fadeOutMs: number }>, key?: string) => {
    if (!music) return;
    store.run(
      { kind: "music", path: music.path, gainDb: music.gainDb, duck: music.ducking, fadeInMs: music.fadeInMs, fadeOutMs: music.fadeOutMs, ...over },
      key,
    );
  };

  const layers = view.audio.layers;
  const setLayers = (next: SoundLayer[], describing: string, key?: string) =>
    store.run({ kind: "audioLayers", layers: next, describing }, key);

  const addLayer = async (kind: LayerKind) => {
    const file = await pick();
    if (!file) return;
    const layer = newLayer(layers, kind, file, playhead, clip_length(view));
    if (!layer) return;
    setLayers([...layers, layer], "laying sound over it");
    setSelected(layer.id);
  };

  const current = layers.find((l) => l.id === selected) ?? null;
  const bedDisabled = !rerenderable || musicLock !== null;

  return (
    <div className="audio-panel" aria-label="Audio">
      <Mixer view={view} run={(mix, key) => store.run({ kind: "audioMix", mix }, key)} />

      <section className="audio-section" aria-label="The speech">
        <h3>The speech</h3>
        {CLEANUP.map((c) => (
          <label className="audio-check" key={c.key}>
            <input
              type="checkbox"
              checked={view.audio.cleanup[c.key]}
              disabled={!rerenderable}
              onChange={(e) => store.run({ kind: "speechCleanup", cleanup: { ...view.audio.cleanup, [c.key]: e.currentTarget.checked } })}
            />
            <span>
              {c.label}
              <span className="muted small"> {c.hint}</span>
            </span>
          </label>
        ))}
        <p className="muted small">{AUDIO_NOTES.speech}</p>
      </section>

      <section className="audio-section" aria-label="Music underneath">
        <h3>Music underneath</h3>
        {musicLock && <p className="muted small">{musicLock}</p>}
        {!music ? (
          <>
            <button type="button" className="button" disabled={bedDisabled || picking} onClick={() => void setBed()}>
              <AudioLines size={14} aria-hidden /> Add music
            </button>
            <p className="muted small">{AUDIO_NOTES.noBed}</p>
          </>
        ) : (
          <>
            <p className="audio-file">{fileName(music.path)}</p>
            <Slider
              label="Level"
              drag="audio-bed-level"
              value={music.gainDb}
              min={LIMITS.bed.least}
              max={LIMITS.bed.most}
              step={0.5}
              text={`${music.gainDb} dB`}
              disabled={bedDisabled}
              onChange={(gainDb, key) => changeBed({ gainDb }, key)}
            />
            <Slider
              label="Fade in"
              drag="audio-bed-in"
              value={music.fadeInMs}
              min={0}
              max={LIMITS.fade.most}
              step={LIMITS.fade.step}
              text={`${music.fadeInMs} ms`}
              disabled={bedDisabled}
              onChange={(fadeInMs, key) => changeBed({ fadeInMs }, key)}
            />
            <Slider
              label="Fade out"
              drag="audio-bed-out"
              value={music.fadeOutMs}
              min={0}
              max={LIMITS.fade.most}
              step={LIMITS.fade.step}
              text={`${music.fadeOutMs} ms`}
              disabled={bedDisabled}
              onChange={(fadeOutMs, key) => changeBed({ fadeOutMs }, key)}
            />
            <label className="audio-check">
              <input type="checkbox" checked={music.ducking} disabled={bedDisabled} onChange={(e) => changeBed({ duck: e.currentTarget.checked })} />
              <span>Drop it under speech</span>
            </label>
            <div className="actions">
              <button type="button" className="button" disabled={bedDisabled || picking} onClick={() => void setBed()}>
                Change
              </button>
              <button type="button" className="button" disabled={bedDisabled} onClick={() => store.run({ kind: "removeMusic" })}>
                Take the music off
              </button>
            </div>
          </>
        )}
      </section>

      <section className="audio-section" aria-label="Laid over the clip">
        <h3>Laid over the clip</h3>
        {layers.length === 0 ? (
          <p className="muted small">{AUDIO_NOTES.noLayers}</p>
        ) : (
          <ul className="audio-layers">
            {layers.map((l) => (
              <li key={l.id}>
                <button
                  type="button"
                  className={`audio-layer${l.id === selected ? " selected" : ""}`}
                  aria-pressed={l.id === selected}
                  onClick={() => setSelected(l.id)}
                >
                  {ICONS[l.kind] ?? ICONS.effect} <span>{fileName(l.path)}</span>
                  <span className="muted small">{formatTimecode(l.range.start, view.source.frameRate)}</span>
                </button>
              </li>
            ))}
          </ul>
        )}
        {current && (
          <LayerControls
            view={view}
            layer={current}
            playhead={playhead}
            lock={lockOf(laneOf(current.kind))}
            change={(layer, describing, key) => setLayers(layers.map((l) => (l.id === layer.id ? layer : l)), describing, key)}
            remove={() => {
              setLayers(layers.filter((l) => l.id !== current.id), "taking sound off");
              setSelected(null);
            }}
          />
        )}
        <div className="actions">
          {LAYER_KINDS.map((kind) => {
            const lock = lockOf(laneOf(kind));
            return (
              <button
                type="button"
                className="button"
                key={kind}
                disabled={picking || !view.capabilities.canAddMedia || lock !== null}
                title={lock ?? undefined}
                onClick={() => void addLayer(kind)}
              >
                {ICONS[kind]} {LAYER_BUTTONS[kind]}
              </button>
            );
          })}
        </div>
        {failure && (
          <p className="error-text" role="alert">
            {failure}
          </p>
        )}
      </section>
    </div>
  );
}

