// The search palette: projects, clips and templates by name, opened with Ctrl+K.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { Clapperboard, FolderOpen, LayoutTemplate, Loader2 } from "lucide-react";
import { PaletteDialog, PaletteField } from "./palette_dialog";
import { useShellPlatform } from "./platform";
import { RESULT_GROUPS, searchEverything, type SearchResult } from "./search";

export const SEARCH_DELAY_MS = 200;
const MIN_QUERY = 2;

const ICONS = { project: FolderOpen, clip: Clapperboard, template: LayoutTemplate };

export function SearchPalette({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  return (
    <PaletteDialog
      open={open}
      onOpenChange={onOpenChange}
      title="Search"
      description="Find a project, a clip or a template by name."
      quietHeading
      testId="search-palette"
    >
      <PaletteBody close={() => onOpenChange(false)} />
    </PaletteDialog>
  );
}

// Mounted with each opening, so the field and the results start empty every time.
function PaletteBody({ close }: { close: () => void }) {
  const platform = useShellPlatform();
  const [query, setQuery] = useState("");
  const [results, setResults] = useState<SearchResult[]>([]);
  const [answered, setAnswered] = useState<string | null>(null);
  const [searching, setSearching] = useState(false);
  const [active, setActive] = useState(-1);
  const latest = useRef(0);
  const trimmed = query.trim();
  const short = trimmed.length < MIN_QUERY;

  useEffect(() => {
    const number = ++latest.current;
    if (short) {
      setResults([]);
      setAnswered(null);
      setSearching(false);
      return;
    }
    const timer = setTimeout(() => {
      setSearching(true);
      searchEverything(trimmed)
        .catch(() => [] as SearchResult[])
        .then((found) => {
          if (number !== latest.current) return;
          setResults(found);
          setActive(found.length > 0 ? 0 : -1);
          setAnswered(trimmed);
          setSearching(false);
        });
    }, SEARCH_DELAY_MS);
    return () => {
      clearTimeout(timer);
      // A search still running for an older text is dropped when it answers.
      latest.current += 1;
    };
  }, [trimmed, short]);

  const openResult = (result: SearchResult | undefined) => {
    if (!result) return;
    close();
    platform.resolve(result.to).go();
  };

  const onKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (results.length === 0) return;
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      const step = event.key === "ArrowDown" ? 1 : -1;
      setActive((index) => (index < 0 ? (step > 0 ? 0 : results.length - 1) : (index + step + results.length) % results.length));
    } else if (event.key === "Enter") {
      event.preventDefault();
      openResult(results[active < 0 ? 0 : active]);
    }
  };

  const optionId = (index: number) => `search-result-${index}`;
  return (
    <>
      <PaletteField
        aria-expanded={results.length > 0}
        aria-controls={results.length > 0 ? "search-results" : undefined}
        aria-activedescendant={active >= 0 && results.length > 0 ? optionId(active) : undefined}
        data-testid="search-input"
        placeholder="Search projects, clips, templates…"
        value={query}
        onChange={(event) => setQuery(event.target.value)}
        onKeyDown={onKey}
        after={searching && <Loader2 className="spin" size={16} aria-label="Searching" />}
      />
      <div className="palette-results">
        {short && <p className="palette-line muted">Type at least two characters.</p>}
        {!short && !searching && answered === trimmed && results.length === 0 && (
          <p className="palette-line muted" role="status">
            Nothing matches “{trimmed}”.
          </p>
        )}
        {/* A list box only with options in it: an empty one has nothing to choose. */}
        {results.length > 0 && (
          <div id="search-results" role="listbox" aria-label="Results">
            {RESULT_GROUPS.map(([kind, heading]) => {
              const group = results.map((result, index) => ({ result, index })).filter((r) => r.result.kind === kind);
              if (group.length === 0) return null;
              const Icon = ICONS[kind];
              return (
                <div key={kind} role="group" aria-label={heading} className="palette-group">
                  <p className="palette-heading">{heading}</p>
                  {group.map(({ result, index }) => (
                    <div
                      key={`${kind}-${result.id}`}
                      id={optionId(index)}
                      role="option"
                      aria-selected={index === active}
                      data-testid="search-result"
                      className="palette-option"
                      onMouseMove={() => setActive(index)}
                      onClick={() => openResult(result)}
                    >
                      <Icon size={16} aria-hidden />
                      <span className="palette-title">{result.title}</span>
                      {result.caption && <span className="palette-caption muted">{result.caption}</span>}
                    </div>
                  ))}
                </div>
              );
            })}
          </div>
        )}
      </div>
    </>
  );
}
