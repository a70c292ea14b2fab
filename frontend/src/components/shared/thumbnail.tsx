// A picture in a 16:9, square or 9:16 box, with a video icon when there is none to show.
import { useEffect, useState, type ReactNode } from "react";
import { Video } from "lucide-react";
import { format_clock } from "../../lib/format";
import "./shared.css";

export type ThumbnailShape = "16:9" | "1:1" | "9:16";

const SHAPE_CLASS: Record<ThumbnailShape, string> = { "16:9": "wide", "1:1": "square", "9:16": "tall" };

export function Thumbnail(props: {
  src?: string | null;
  alt?: string;
  shape?: ThumbnailShape;
  /** Fitted inside the box instead of filling it. */
  fit?: boolean;
  badge?: ReactNode;
  durationMs?: number | null;
  /** Shown when there is no picture; a video icon by default. */
  icon?: ReactNode;
}) {
  const { src, shape = "16:9", durationMs } = props;
  const [broken, setBroken] = useState(false);
  useEffect(() => setBroken(false), [src]);
  const showing = typeof src === "string" && src !== "" && !broken;
  return (
    <div className={`thumbnail ${SHAPE_CLASS[shape]}`} data-testid="thumbnail">
      {showing ? (
        <img
          src={src}
          alt={props.alt ?? ""}
          className={props.fit ? "fit" : "fill"}
          draggable={false}
          onError={() => setBroken(true)}
        />
      ) : (
        (props.icon ?? <Video size={22} aria-hidden className="thumbnail-icon" data-testid="thumbnail-icon" />)
      )}
      {props.badge && <span className="thumbnail-badge">{props.badge}</span>}
      {typeof durationMs === "number" && durationMs > 0 && (
        <span className="thumbnail-length">{format_clock(durationMs)}</span>
      )}
    </div>
  );
}
