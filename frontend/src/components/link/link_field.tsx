// The video link field: tidies what is typed or pasted, checks it with the downloader after a
// pause, and shows the outcome in the field itself.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { AlertTriangle, CheckCircle2, Link2, Loader2, WifiOff, X } from "lucide-react";
import { LINK_UNREACHABLE, type LinkCheck } from "../../lib/commands";
import { listingFacts, tidyLink } from "../../lib/link";
import type { LinkListing } from "../../lib/types";
import "./link.css";

export const TYPED_WAIT_MS = 600;
export const PASTED_WAIT_MS = 350;
export const NOT_RECOGNISED = "This link couldn't be recognised";
const PUBLIC_HINT = "Make sure the link is correct and publicly accessible.";
const CONNECTION_HINT = "Check your connection and try again.";
const SUPPORTED = "YouTube, Facebook, Instagram, Twitch, Dailymotion, Vimeo and most other video sites are supported.";

export type LinkStage = "idle" | "typing" | "checking" | "valid" | "invalid" | "unreachable";

export interface LinkFieldProps {
  text: string;
  onTextChange: (text: string) => void;
  check: (url: string) => Promise<LinkCheck>;
  onFound: (listing: LinkListing) => void;
  /** The link was cleared or changed, so an earlier listing no longer holds. */
  onCleared: () => void;
  note?: ReactNode;
  /** Check once when the field opens with text (a restored draft). */
  checkOnOpen?: boolean;
}

const withStop = (text: string) => (/[.!?]$/.test(text) ? text : `${text}.`);

export function LinkField(p: LinkFieldProps) {
  const [stage, setStage] = useState<LinkStage>(p.text.trim() === "" ? "idle" : "typing");
  const [listing, setListing] = useState<LinkListing | null>(null);
  const [reason, setReason] = useState<string | null>(null);
  const latest = useRef(p);
  latest.current = p;
  const text = useRef(p.text);
  const found = useRef<string | null>(null);
  const generation = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const pasted = useRef(false);
  const input = useRef<HTMLInputElement>(null);
  const alive = useRef(true);

  const stopTimer = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };

  const runCheck = async () => {
    stopTimer();
    const gen = ++generation.current;
    const now = text.current;
    const link = tidyLink(now);
    if (link === null) {
      found.current = null;
      setListing(null);
      setReason(NOT_RECOGNISED);
      setStage(now.trim() === "" ? "idle" : "invalid");
      return;
    }
    if (link !== now) {
      text.current = link;
      latest.current.onTextChange(link);
    }
    if (link === found.current) return;
    setStage("checking");
    let outcome: LinkCheck;
    try {
      outcome = await latest.current.check(link);
    } catch {
      outcome = { outcome: "unreachable", because: LINK_UNREACHABLE };
    }
    if (!alive.current || gen !== generation.current) return;
    if (outcome.outcome === "found") {
      const got = outcome.listing as LinkListing;
      found.current = link;
      setListing(got);
      setReason(null);
      setStage("valid");
      latest.current.onFound(got);
    } else {
      found.current = null;
      setListing(null);
      setReason(outcome.because);
      setStage(outcome.outcome === "unusable" ? "invalid" : "unreachable");
    }
  };

  const change = (next: string) => {
    stopTimer();
    generation.current += 1;
    const paste = pasted.current;
    pasted.current = false;
    text.current = next;
    latest.current.onTextChange(next);
    found.current = null;
    setListing(null);
    setReason(null);
    latest.current.onCleared();
    if (next === "") {
      setStage("idle");
      return;
    }
    setStage("typing");
    timer.current = setTimeout(() => void runCheck(), paste ? PASTED_WAIT_MS : TYPED_WAIT_MS);
  };

  // The owner may set the text too (a restored draft, "Start over").
  useEffect(() => {
    if (p.text === text.current) return;
    text.current = p.text;
  }, [p.text]);

  useEffect(() => {
    alive.current = true;
    if (latest.current.checkOnOpen && text.current.trim() !== "") void runCheck();
    return () => {
      alive.current = false;
      stopTimer();
    };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  const facts = listing ? listingFacts(listing) : "";
  let inside: ReactNode = null;
  let help: ReactNode;
  let status = "";
  switch (stage) {
    case "checking":
      inside = (
        <span className="link-inside muted">
          <Loader2 size={14} className="spin" aria-hidden /> Checking link...
        </span>
      );
      status = "Checking link";
      break;
    case "valid":
      inside = (
        <span className="link-inside good-text" data-testid="link-found">
          <CheckCircle2 size={14} aria-hidden /> {["Video found", facts].filter(Boolean).join(" · ")}
        </span>
      );
      status = `Video found. ${facts}. ${listing?.title ?? ""}`.trim();
      break;
    case "invalid":
      inside = (
        <span className="link-inside bad-text">
          <AlertTriangle size={14} aria-hidden /> <span data-testid="link-reason">{reason ?? NOT_RECOGNISED}</span>
          <button
            type="button"
            className="button small-button"
            onClick={() => {
              change("");
              input.current?.focus();
            }}
          >
            Try a different link
          </button>
        </span>
      );
      status = `${withStop(reason ?? NOT_RECOGNISED)} ${PUBLIC_HINT}`;
      break;
    case "unreachable":
      inside = (
        <span className="link-inside warn-text">
          <WifiOff size={14} aria-hidden /> <span data-testid="link-reason">{reason ?? LINK_UNREACHABLE}</span>
          <button type="button" className="button small-button" onClick={() => void runCheck()}>
            Retry
          </button>
        </span>
      );
      status = `${reason ?? LINK_UNREACHABLE} ${CONNECTION_HINT}`;
      break;
  }
  switch (stage) {
    case "valid":
      help = listing?.title ?? "";
      break;
    case "invalid":
      help = PUBLIC_HINT;
      break;
    case "unreachable":
      help = CONNECTION_HINT;
      break;
    default:
      help = (
        <>
          {SUPPORTED} {p.note}
        </>
      );
  }

  return (
    <div className="link-field">
      <div className={`link-frame ${stage}`} data-stage={stage} data-testid="link-frame">
        <Link2 size={16} aria-hidden className="link-icon" />
        <input
          ref={input}
          className="link-input"
          type="text"
          value={p.text}
          placeholder="Paste your video link here..."
          aria-label="Video link"
          data-testid="link-input"
          onPaste={() => (pasted.current = true)}
          onChange={(event) => change(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter") {
              event.preventDefault();
              void runCheck();
            }
          }}
        />
        {p.text !== "" && (
          <button type="button" className="icon-button link-clear" aria-label="Clear video link" onClick={() => change("")}>
            <X size={14} aria-hidden />
          </button>
        )}
        {inside}
      </div>
      <p className="muted small link-help" data-testid="link-help">
        {help}
      </p>
      <p className="sr-only" role="status" aria-live="polite">
        {status}
      </p>
    </div>
  );
}
