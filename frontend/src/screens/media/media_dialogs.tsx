// The Media screen's dialogs: a folder's name or deletion, moving an item, removing it, and the
// preview that plays or shows the file.
import { useEffect, useState, type ReactNode } from "react";
import * as Dialog from "@radix-ui/react-dialog";
import { errorText } from "../../lib/errors";
import type { MediaFolder } from "../../lib/types";
import { NOT_PLAYABLE, type MediaItemView } from "./media_items";

/** A controlled dialog whose action holds both buttons while it runs; a failure stays inside. */
export function ActionDialog(props: {
  open: boolean;
  onClose: () => void;
  title: ReactNode;
  description: ReactNode;
  children?: ReactNode;
  action: string;
  cancelLabel?: string;
  busyLabel?: string;
  destructive?: boolean;
  disabled?: boolean;
  onAction: () => Promise<unknown>;
  testid?: string;
}) {
  const [running, setRunning] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  useEffect(() => {
    if (props.open) setFailure(null);
  }, [props.open]);
  const act = async () => {
    if (running || props.disabled) return;
    setRunning(true);
    setFailure(null);
    try {
      await props.onAction();
      props.onClose();
    } catch (thrown) {
      setFailure(errorText(thrown));
    } finally {
      setRunning(false);
    }
  };
  return (
    <Dialog.Root open={props.open} onOpenChange={(next) => !next && !running && props.onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="overlay" />
        <Dialog.Content className="confirm-dialog card" data-testid={props.testid}>
          <Dialog.Title>{props.title}</Dialog.Title>
          <Dialog.Description className="muted">{props.description}</Dialog.Description>
          <form
            className="dialog-form"
            onSubmit={(event) => {
              event.preventDefault();
              void act();
            }}
          >
            {props.children}
            {failure && (
              <p className="error-text" role="alert">
                {failure}
              </p>
            )}
            <div className="actions">
              <button type="button" className="button" disabled={running} onClick={props.onClose}>
                {props.cancelLabel ?? "Cancel"}
              </button>
              <button
                type="submit"
                className={props.destructive ? "button destructive" : "button primary"}
                disabled={running || props.disabled}
              >
                {running ? (props.busyLabel ?? "Saving…") : props.action}
              </button>
            </div>
          </form>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

export type FolderAsk = { kind: "create" } | { kind: "rename"; folder: MediaFolder } | { kind: "delete"; folder: MediaFolder };

export const FOLDER_NAME_MAX = 120;

export function FolderDialog(props: {
  ask: FolderAsk | null;
  onClose: () => void;
  onSave: (name: string, id: string | null) => Promise<unknown>;
  onDelete: (folder: MediaFolder) => Promise<unknown>;
}) {
  const { ask } = props;
  const [name, setName] = useState("");
  useEffect(() => {
    setName(ask?.kind === "rename" ? ask.folder.name : "");
  }, [ask]);
  if (ask?.kind === "delete") {
    return (
      <ActionDialog
        open
        onClose={props.onClose}
        title={`Delete \u201c${ask.folder.name}\u201d?`}
        description="Your media files will remain in All media. Only the folder is removed."
        action="Delete folder"
        destructive
        onAction={() => props.onDelete(ask.folder)}
        testid="folder-dialog"
      />
    );
  }
  return (
    <ActionDialog
      open={ask !== null}
      onClose={props.onClose}
      title={ask?.kind === "rename" ? "Rename folder" : "Create folder"}
      description="Organize your media without moving or copying the files."
      action="Save folder"
      disabled={name.trim() === ""}
      onAction={() => props.onSave(name.trim(), ask?.kind === "rename" ? ask.folder.id : null)}
      testid="folder-dialog"
    >
      <label className="field">
        <span className="label">Folder name</span>
        <input
          className="input"
          value={name}
          maxLength={FOLDER_NAME_MAX}
          autoFocus
          data-testid="folder-name"
          onChange={(event) => setName(event.target.value)}
        />
      </label>
    </ActionDialog>
  );
}

export function MoveDialog(props: {
  item: MediaItemView | null;
  folders: MediaFolder[] | null;
  onClose: () => void;
  onMove: (item: MediaItemView, folder: string | null) => Promise<unknown>;
}) {
  const [folder, setFolder] = useState("");
  useEffect(() => setFolder(""), [props.item]);
  const { item } = props;
  return (
    <ActionDialog
      open={item !== null}
      onClose={props.onClose}
      title="Move to folder"
      description={item?.name ?? ""}
      action="Move media"
      busyLabel="Moving…"
      disabled={props.folders === null}
      onAction={() => props.onMove(item!, folder === "" ? null : folder)}
      testid="move-dialog"
    >
      <label className="field">
        <span className="label">Destination folder</span>
        <select className="select" value={folder} data-testid="move-folder" onChange={(event) => setFolder(event.target.value)}>
          <option value="">No folder</option>
          {(props.folders ?? []).map((f) => (
            <option key={f.id} value={f.id}>
              {f.name}
            </option>
          ))}
        </select>
      </label>
    </ActionDialog>
  );
}

export function RemoveDialog(props: {
  item: MediaItemView | null;
  onClose: () => void;
  onRemove: (item: MediaItemView) => Promise<unknown>;
}) {
  const { item } = props;
  return (
    <ActionDialog
      open={item !== null}
      onClose={props.onClose}
      title={`Remove \u201c${item?.name ?? ""}\u201d from Media?`}
      description="Only the entry goes. The file stays where you imported it from, and projects made from it keep working while it is there. Import it again to bring it back."
      action="Remove"
      busyLabel="Removing…"
      destructive
      onAction={() => props.onRemove(item!)}
      testid="remove-dialog"
    />
  );
}

/** A file imported once already: the entry there is kept unless a second one is asked for. */
export function AgainDialog(props: { name: string | null; onClose: () => void; onAgain: () => Promise<unknown> }) {
  return (
    <ActionDialog
      open={props.name !== null}
      onClose={props.onClose}
      title={`\u201c${props.name ?? ""}\u201d is already in Media`}
      description="It was imported before, so the entry that is there can be used as it is. Add it again only if you want a second entry of the same file."
      action="Add it again"
      cancelLabel="Use the one there"
      busyLabel="Adding…"
      onAction={props.onAgain}
      testid="again-dialog"
    />
  );
}

type Loaded = { kind: "loading" } | { kind: "failed"; text: string } | { kind: "ready"; url: string };

/** Plays or shows an item; a file the view cannot play says so instead of leaving a blank player. */
export function PreviewDialog(props: {
  item: MediaItemView | null;
  onClose: () => void;
  locate: (item: MediaItemView) => Promise<string>;
}) {
  const { item, locate } = props;
  const [loaded, setLoaded] = useState<Loaded>({ kind: "loading" });
  useEffect(() => {
    if (!item) return;
    let current = true;
    setLoaded({ kind: "loading" });
    locate(item).then(
      (url) => current && setLoaded({ kind: "ready", url }),
      (failure) => current && setLoaded({ kind: "failed", text: errorText(failure) }),
    );
    return () => {
      current = false;
    };
  }, [item, locate]);
  const unplayable = () => setLoaded({ kind: "failed", text: NOT_PLAYABLE });

  let body: ReactNode;
  if (loaded.kind === "loading") body = <p className="muted">Opening media…</p>;
  else if (loaded.kind === "failed")
    body = (
      <p className="error-text" role="alert">
        {loaded.text}
      </p>
    );
  else if (item?.kind === "image")
    body = <img className="media-preview-picture" src={loaded.url} alt={item.name} onError={unplayable} />;
  else if (item?.kind === "audio") body = <audio controls autoPlay src={loaded.url} onError={unplayable} />;
  else body = <video className="media-preview-video" controls autoPlay src={loaded.url} onError={unplayable} />;

  return (
    <Dialog.Root open={item !== null} onOpenChange={(next) => !next && props.onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="overlay" />
        <Dialog.Content className="media-preview card" data-screen="media" data-testid="media-preview" data-state-loaded={loaded.kind}>
          <Dialog.Title>{item?.name}</Dialog.Title>
          <Dialog.Description className="sr-only">{item?.kind === "image" ? "Image preview" : "Media playback"}</Dialog.Description>
          <div className="media-preview-body">{body}</div>
          <div className="actions">
            <Dialog.Close className="button">Close</Dialog.Close>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
