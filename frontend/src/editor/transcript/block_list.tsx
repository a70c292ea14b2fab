// The transcript's words in blocks of phrases: those near what is scrolled into view are drawn, the
// others stand in as empty boxes of their last known (or estimated) height.
import { memo, useCallback, useEffect, useRef, useState, type RefObject } from "react";
import type { CaptionPhrase } from "../model/view";
import { BlockHeights, blockCount, blockOf, blocksInView, FIRST_BLOCKS, PHRASES_PER_BLOCK, type BlockSpan } from "./blocks";
import { Phrase, type WordHands } from "./phrase";
import { phraseAt } from "./selection";
import { cutWordsOf, phraseMatches, wordKey, type CutIndex } from "./words";

interface Props {
  phrases: readonly CaptionPhrase[];
  /** The first word's place in the whole transcript for each phrase, and the word count last. */
  offsets: readonly number[];
  boundaryAt: ReadonlyMap<number, string>;
  search: string;
  ticked: ReadonlySet<string>;
  cutIndex: CutIndex;
  /** The word being said and the word being corrected ("phrase:word"). */
  current: string | null;
  editing: string | null;
  /** The selection's words in the whole transcript (-1 without one), and its moving end. */
  selectionFrom: number;
  selectionTo: number;
  selectionFocus: number | null;
  hands: WordHands;
  list: RefObject<HTMLDivElement | null>;
}

export function TranscriptWords({ phrases, offsets, boundaryAt, search, ticked, cutIndex, current, editing, selectionFrom, selectionTo, selectionFocus, hands, list }: Props) {
  const blocks = blockCount(phrases.length);
  // Each block's phrases, the same array while they are the same objects: a block whose words did
  // not change is not drawn again.
  const keptBlocks = useRef<CaptionPhrase[][]>([]);
  const blockPhrases = (b: number): CaptionPhrase[] => {
    const first = b * PHRASES_PER_BLOCK;
    const before = keptBlocks.current[b];
    if (before && before.length === Math.min(PHRASES_PER_BLOCK, phrases.length - first) && before.every((p, n) => p === phrases[first + n])) return before;
    return (keptBlocks.current[b] = phrases.slice(first, first + PHRASES_PER_BLOCK));
  };
  const [drawn, setDrawn] = useState<BlockSpan>({ from: 0, to: FIRST_BLOCKS - 1 });
  const heights = useRef(new BlockHeights());
  const wordsIn = (b: number) =>
    offsets[Math.min(offsets.length - 1, (b + 1) * PHRASES_PER_BLOCK)] - offsets[Math.min(offsets.length - 1, b * PHRASES_PER_BLOCK)];
  const wordsInNow = useRef(wordsIn);
  wordsInNow.current = wordsIn;
  // Reads where the blocks lie; the drawn ones leave their heights for when they stand in empty.
  const place = useCallback(() => {
    const el = list.current;
    if (!el) return;
    const placed = [...el.querySelectorAll<HTMLElement>(":scope > .transcript-block")].map((b) => {
      const box = { top: b.offsetTop, height: b.offsetHeight };
      if (b.dataset.drawn !== undefined) heights.current.note(Number(b.dataset.block), box.height, wordsInNow.current(Number(b.dataset.block)));
      return box;
    });
    const next = blocksInView(placed, el.scrollTop, el.clientHeight);
    if (next) setDrawn((now) => (now.from === next.from && now.to === next.to ? now : next));
  }, [list]);
  const placing = useRef<number | null>(null);
  const onScroll = useCallback(() => {
    if (placing.current !== null) return;
    placing.current = requestAnimationFrame(() => {
      placing.current = null;
      place();
    });
  }, [place]);
  useEffect(() => () => void (placing.current !== null && cancelAnimationFrame(placing.current)), []);
  useEffect(() => {
    const el = list.current;
    if (!el) return;
    let width = el.clientWidth;
    place();
    const observer =
      typeof ResizeObserver === "function"
        ? new ResizeObserver(() => {
            // A new width wraps every block anew.
            if (el.clientWidth !== width) heights.current.clear();
            width = el.clientWidth;
            place();
          })
        : null;
    observer?.observe(el);
    return () => observer?.disconnect();
  }, [place, blocks, list]);
  // The word being corrected and the selection's moving end are drawn wherever they are.
  const pinned = new Set<number>();
  if (editing) pinned.add(blockOf(Number(editing.split(":")[0])));
  if (selectionFocus !== null) pinned.add(blockOf(phraseAt(offsets, selectionFocus)));

  return (
    <div className="transcript-words" ref={list} onScroll={onScroll}>
      {Array.from({ length: blocks }, (_, b) => {
        const count = wordsIn(b);
        if (!(b >= drawn.from && b <= drawn.to) && !pinned.has(b)) {
          return <div key={b} className="transcript-block" data-block={b} style={{ height: heights.current.of(b, count) }} aria-hidden />;
        }
        const first = b * PHRASES_PER_BLOCK;
        const last = Math.min(phrases.length, first + PHRASES_PER_BLOCK) - 1;
        const inBlock = (key: string | null) => (key !== null && blockOf(Number(key.split(":")[0])) === b ? key : null);
        const touched = selectionFrom <= offsets[last + 1] - 1 && selectionTo >= offsets[first];
        return (
          <TranscriptBlock
            key={b}
            block={b}
            phrases={blockPhrases(b)}
            firstWord={touched ? offsets[first] : 0}
            selectionFrom={touched ? selectionFrom : -1}
            selectionTo={touched ? selectionTo : -1}
            boundaryAt={boundaryAt}
            search={search}
            ticked={ticked}
            cutIndex={cutIndex}
            current={inBlock(current)}
            editing={inBlock(editing)}
            hands={hands}
          />
        );
      })}
    </div>
  );
}

/** A block's own phrases; the selection is -1 when it does not reach the block. */
interface BlockProps extends Pick<Props, "phrases" | "selectionFrom" | "selectionTo" | "boundaryAt" | "search" | "ticked" | "cutIndex" | "hands"> {
  block: number;
  /** The place of the block's first word in the whole transcript. */
  firstWord: number;
  /** The word being said and the word being corrected, when they are in this block. */
  current: string | null;
  editing: string | null;
}

/** One drawn block of phrases; skipped when none of what it shows changed. */
const TranscriptBlock = memo(function TranscriptBlock({
  block,
  phrases,
  firstWord,
  selectionFrom,
  selectionTo,
  boundaryAt,
  search,
  ticked,
  cutIndex,
  current,
  editing,
  hands,
}: BlockProps) {
  const first = block * PHRASES_PER_BLOCK;
  let offset = firstWord;
  return (
    <div className="transcript-block" data-block={block} data-drawn="">
      {phrases.map((phrase, n) => {
        const p = first + n;
        const from = Math.max(0, selectionFrom - offset);
        const to = Math.min(phrase.words.length - 1, selectionTo - offset);
        offset += phrase.words.length;
        const boundary = p > 0 ? boundaryAt.get(Math.round(phrase.words[0]?.sourceRange.start ?? NaN)) : undefined;
        return (
          <Phrase
            key={p}
            phrase={phrase}
            mark={p === 0 ? null : boundary === "split" ? "A caption starts here, by hand" : "A caption starts here"}
            dimmed={!phraseMatches(phrase, search)}
            selected={selectionFrom >= 0 && from <= to ? `${from}-${to}` : null}
            ticked={ticked.size ? phrase.words.filter((w) => ticked.has(wordKey(w))).map((w) => w.index).join(",") : ""}
            removed={cutWordsOf(phrase, cutIndex)}
            current={current && current.startsWith(`${p}:`) ? current : null}
            editing={editing && editing.startsWith(`${p}:`) ? editing : null}
            hands={hands}
          />
        );
      })}
    </div>
  );
});
