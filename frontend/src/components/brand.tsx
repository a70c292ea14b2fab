// The brand mark: a frame with a play sign and the corner cut away from it.
export const MARK_BODY =
  "M8 3H24A5 5 0 0 1 29 8V15L15 29H8A5 5 0 0 1 3 24V8A5 5 0 0 1 8 3ZM12.5 9.5V20.5L21 15Z";
export const MARK_CUT = "M29 19V24A5 5 0 0 1 24 29H19Z";

export function BrandMark({ size = 28 }: { size?: number }) {
  return (
    <svg className="brand-mark" width={size} height={size} viewBox="0 0 32 32" aria-hidden="true">
      <path className="mark-body" d={MARK_BODY} fillRule="evenodd" />
      <path className="mark-cut" d={MARK_CUT} />
    </svg>
  );
}
