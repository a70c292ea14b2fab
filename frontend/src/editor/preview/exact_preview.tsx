// The "Exact preview" dialog: the half-size render the engine makes of the clip as it stands.
import * as Dialog from "@radix-ui/react-dialog";
import { useEditing, useEditorState } from "../context/providers";

export const EXACT_PREVIEW_TITLE = "Exact preview";
export const EXACT_PREVIEW_ABOUT =
  "Rendered at half size from the clip as it stands — the sound, the transitions and the b-roll as the finished clip will have them.";
export const EXACT_PREVIEW_LEAVE = "Close this to keep editing. It opens again when the preview is made.";

/** The preview's address with a "made" parameter, so that each new preview is loaded afresh. */
export function freshUrl(url: string, madeAt: number): string {
  return `${url}${url.includes("?") ? "&" : "?"}made=${madeAt}`;
}

export function ExactPreviewDialog() {
  const { store } = useEditing();
  const state = useEditorState();
  const previewing = state.busy === "previewing";
  const progress = previewing ? state.renderProgress : null;
  const percent = progress === null ? null : Math.round(Math.min(1, Math.max(0, progress)) * 100);
  return (
    <Dialog.Root open={state.exactPreviewShown} onOpenChange={(open) => !open && store.closeExactPreview()}>
      <Dialog.Portal>
        <Dialog.Overlay className="overlay" />
        <Dialog.Content className="exact-preview" data-testid="exact-preview">
          <Dialog.Title>{EXACT_PREVIEW_TITLE}</Dialog.Title>
          <Dialog.Description>{EXACT_PREVIEW_ABOUT}</Dialog.Description>
          {previewing && (
            <div className="exact-preview-progress">
              <p>
                {" Rendering a preview…"}
                {percent !== null && ` ${percent}%`}
              </p>
              <div
                role="progressbar"
                aria-label="How far the preview has got"
                aria-valuemin={0}
                aria-valuemax={100}
                aria-valuenow={percent ?? undefined}
                className="exact-preview-bar"
              >
                <div className="exact-preview-fill" style={{ width: `${percent ?? 0}%` }} />
              </div>
              <p>{EXACT_PREVIEW_LEAVE}</p>
            </div>
          )}
          {!previewing && state.exactPreviewFailure && (
            <p role="alert" className="alert">
              {state.exactPreviewFailure}
            </p>
          )}
          {!previewing && state.exactPreview && (
            <video
              className="exact-preview-video"
              data-testid="exact-preview-video"
              src={freshUrl(state.exactPreview.url, state.exactPreview.madeAt)}
              controls
              autoPlay
              playsInline
            />
          )}
          <Dialog.Close className="button ghost">Close</Dialog.Close>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
