// The preview as the editor frame places it: the canvas with its sound and the captions over it,
// and the transport bar.
import { useCallback, useMemo } from "react";
import { FollowIndicator } from "../follow/boxes";
import { BoxStageRoomPlaced, FramingLayerPlaced } from "../framing/placed";
import { previewAudioGraph } from "../audio/graph";
import { deckGains, soundsAt } from "../audio/sounds";
import { GradeFilters, gradeFilter } from "../kits/looks/grade";
import { piecesToPlay, type ColourGrade } from "../model/timeline/pieces";
import { useEditorState, usePlatform } from "../context/providers";
import { previewSound, type PreviewSound } from "./sound";
import { CanvasArea, type Size } from "./canvas_area";
import { CaptionsLayer } from "./captions";
import type { PreviewPlayer } from "./player";
import { usePlayer } from "../context/player";
import { usePlaybackSettings } from "./playback_settings";
import { TransportBar } from "./transport";
import { CropLayer, OverlayLayer } from "../overlays/overlay_layer";

interface Props {
  grade?: (colour: ColourGrade) => string;
  sound?: PreviewSound | null;
}

/** The canvas with the page's grade filters and the sound over the web view's audio graph. */
export function PreviewCanvas() {
  const platform = usePlatform() as { sourceUrl?: string };
  const view = useEditorState().view;
  const sourceUrl = platform.sourceUrl ?? null;
  const sound = useMemo(() => previewSound(previewAudioGraph(), { sounds: soundsAt, deckGains }, () => sourceUrl), [sourceUrl]);
  const grades = useMemo(() => piecesToPlay(view).map((piece) => piece.colour), [view]);
  return (
    <>
      <GradeFilters grades={grades} />
      <PreviewCanvasWith grade={gradeFilter} sound={sound} />
    </>
  );
}

export function PreviewCanvasWith({ grade, sound = null }: Props) {
  const player = usePlayer();
  usePlaybackSettings(player, sound ? sound.setVolume : null);
  const onDecks = useCallback(
    (attached: PreviewPlayer) => {
      const mixer = sound?.mixer(attached) ?? null;
      attached.attachMixer(mixer);
      return () => {
        attached.attachMixer(null);
        mixer?.stop();
      };
    },
    [sound],
  );
  // Bottom to top: what is followed, the overlays, the captions, the framing tools and guides, the crop editor.
  const layers = (box: Size) => (
    <>
      <FollowIndicator width={box.width} height={box.height} />
      <OverlayLayer width={box.width} height={box.height} />
      <CaptionsLayer width={box.width} height={box.height} />
      <FramingLayerPlaced width={box.width} height={box.height} />
      <CropLayer width={box.width} height={box.height} />
    </>
  );
  return <BoxStageRoomPlaced>{(stage) => <CanvasArea grade={grade} onDecks={onDecks} layers={layers} stage={stage} />}</BoxStageRoomPlaced>;
}

export function PreviewTransport() {
  return <TransportBar />;
}
