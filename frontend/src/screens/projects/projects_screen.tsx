// All projects: the queue card, tabs by state, search, sort, grid or list, and the pager.
import { useEffect, useRef, useState } from "react";
import { ArrowDown, ArrowUp, FolderOpen, X } from "lucide-react";
import { NewProjectMenu } from "../../components/frame/menus";
import { CardGridLoading, EmptyState, ListLoading, OptionMenu, PageBody, PageHeader } from "../../components/page";
import { cancel_job, list_projects_page, queued_projects, reorder_queue } from "../../lib/commands";
import { errorText } from "../../lib/errors";
import { useActive, useEvent } from "../../lib/hooks";
import { projectRow, type DownloadFractions } from "../../lib/job_state";
import type { LibraryIndexing, LibraryRow, ProjectPage, QueueView } from "../../lib/types";
import { emptyList, moved, pager, PER_PAGE, queueTitle, shownPage, SORTS, TABS, type Sort, type Tab } from "./project_list";
import { ProjectGridCard, ProjectListRow } from "./project_rows";
import { useRevealed } from "./reveal";
import { SearchBox } from "../../components/shared/search_box";
import { ViewSwitch, type View } from "./view_switch";
import "./projects.css";
import { moveBetweenTabs } from "../../components/shared/tab_keys";
import { EVENTS } from "../../lib/events";

// The list waits this long after the search box hands its text on.
const QUERY_SETTLE_MS = 200;
// While the library is indexed, the list is asked again at most this often.
const INDEXING_REASK_MS = 1000;

export function indexingText(indexing: LibraryIndexing): string {
  const read = indexing.read.toLocaleString("en-US");
  const total = indexing.total.toLocaleString("en-US");
  return `Indexing the library: ${read} of ${total} projects read. Projects not read yet show only their name and state.`;
}

function QueueCard(props: { queue: QueueView; revision: number; onQueueChanged: () => void; onOpen: (id: string) => void }) {
  const active = useActive();
  const [rows, setRows] = useState<LibraryRow[]>([]);
  const { count, more, sentinel } = useRevealed(rows.length);

  useEffect(() => {
    queued_projects().then(
      (answer) => active() && setRows(Array.isArray(answer) ? answer : []),
      () => {},
    );
  }, [props.queue, props.revision, active]);

  if (rows.length === 0) return null;
  const move = (id: string, by: -1 | 1) => {
    const order = moved(props.queue.waiting, id, by);
    if (order === null) return;
    reorder_queue(order).then(props.onQueueChanged, props.onQueueChanged);
  };
  const takeOut = (id: string) => {
    cancel_job(id).then(props.onQueueChanged, props.onQueueChanged);
  };
  return (
    <section className="card queue-card" data-testid="queue-card">
      <h2 className="section-title">{queueTitle(rows.length)}</h2>
      <ol className="queue-list">
        {rows.slice(0, count).map((row, i) => (
          <li key={row.id} className="queue-row">
            <span className="queue-number muted">{i + 1}</span>
            <button type="button" className="link-button row-name" onClick={() => props.onOpen(row.id)}>
              {row.name}
            </button>
            <span className="actions">
              <button type="button" className="icon-button" aria-label={`Run ${row.name} sooner`} disabled={i === 0} onClick={() => move(row.id, -1)}>
                <ArrowUp size={15} aria-hidden />
              </button>
              <button
                type="button"
                className="icon-button"
                aria-label={`Run ${row.name} later`}
                disabled={i === rows.length - 1}
                onClick={() => move(row.id, 1)}
              >
                <ArrowDown size={15} aria-hidden />
              </button>
              <button type="button" className="icon-button" aria-label={`Take ${row.name} out of the queue`} onClick={() => takeOut(row.id)}>
                <X size={15} aria-hidden />
              </button>
            </span>
          </li>
        ))}
      </ol>
      {more && <div ref={sentinel} className="sentinel" aria-hidden />}
    </section>
  );
}

export function ProjectsScreen(props: {
  revision: number;
  downloads: DownloadFractions;
  queue: QueueView;
  onQueueChanged: () => void;
  onFailure: (text: string | null) => void;
  onOpen: (id: string) => void;
}) {
  const active = useActive();
  const [tab, setTab] = useState<Tab>("all");
  const [typed, setTyped] = useState("");
  const [query, setQuery] = useState("");
  const [sort, setSort] = useState<Sort>("latest");
  const [page, setPage] = useState(0);
  const [view, setView] = useState<View>("list");
  const [answer, setAnswer] = useState<ProjectPage | null>(null);
  // Bumped as the library's records are read in the background, so the list fills in.
  const [indexed, setIndexed] = useState(0);
  const [indexing, setIndexing] = useState<LibraryIndexing | null>(null);
  const asked_at = useRef(0);
  const { onFailure } = props;

  useEvent<LibraryIndexing>(EVENTS.libraryIndexing, (event) => {
    const done = event.read >= event.total;
    setIndexing(done ? null : event);
    const now = Date.now();
    if (done || now - asked_at.current >= INDEXING_REASK_MS) {
      asked_at.current = now;
      setIndexed((n) => n + 1);
    }
  });

  useEffect(() => {
    if (typed === query) return;
    const timer = setTimeout(() => {
      setQuery(typed);
      setPage(0);
    }, QUERY_SETTLE_MS);
    return () => clearTimeout(timer);
  }, [typed, query]);

  useEffect(() => {
    list_projects_page({ tab, query, sort, page, per_page: PER_PAGE }).then(
      (got) => {
        if (!active()) return;
        onFailure(null);
        const last = shownPage(page, got.total);
        if (last !== page) setPage(last);
        else setAnswer(got);
        setIndexing(got.indexing ?? null);
      },
      (failure) => active() && onFailure(errorText(failure)),
    );
  }, [tab, query, sort, page, props.revision, indexed, active, onFailure]);

  const any = (answer?.counts.all ?? 0) > 0;
  const rows = (answer?.projects ?? []).map((row) => projectRow(row, props.downloads));
  const paging = answer ? pager(page, rows.length, answer.total) : null;
  const empty = emptyList(tab, query);
  const clear = () => {
    setTab("all");
    setTyped("");
    setQuery("");
    setPage(0);
  };

  return (
    <PageBody>
      <div data-testid="projects-screen" className="projects-screen" data-screen="projects">
        <PageHeader title="All projects" description="Manage and organise your projects" actions={<NewProjectMenu />} />
        {indexing && (
          <p className="indexing-note muted small" role="status" data-testid="library-indexing">
            {indexingText(indexing)}
          </p>
        )}
        <QueueCard queue={props.queue} revision={props.revision} onQueueChanged={props.onQueueChanged} onOpen={props.onOpen} />
        {any && (
          <div className="list-tools">
            <div role="tablist" onKeyDown={moveBetweenTabs} aria-label="Project state" className="tabs">
              {TABS.map((t) => (
                <button
                  key={t.value}
                  type="button"
                  role="tab"
                  aria-selected={tab === t.value}
                  className="tab"
                  onClick={() => {
                    setTab(t.value);
                    setPage(0);
                  }}
                >
                  {t.label} <span className="count">{answer?.counts[t.value] ?? 0}</span>
                </button>
              ))}
            </div>
            <div className="tool-row">
              <SearchBox value={typed} onChange={setTyped} placeholder="Search projects…" label="Search projects" />
              <ViewSwitch value={view} onChange={setView} noun="projects" />
              <OptionMenu
                options={SORTS}
                value={sort}
                onChange={(s) => {
                  setSort(s);
                  setPage(0);
                }}
              />
            </div>
          </div>
        )}
        {answer === null ? (
          view === "list" ? <ListLoading /> : <CardGridLoading />
        ) : rows.length === 0 ? (
          <EmptyState
            icon={<FolderOpen size={22} aria-hidden />}
            title={empty.title}
            description={empty.description}
            action={
              empty.clear ? (
                <button type="button" className="button" onClick={clear}>
                  Clear filters
                </button>
              ) : (
                <NewProjectMenu />
              )
            }
          />
        ) : view === "list" ? (
          <ul className="project-list" aria-label="Projects">
            {rows.map((row) => (
              <ProjectListRow key={row.id} row={row} onOpen={props.onOpen} />
            ))}
          </ul>
        ) : (
          <ul className="project-grid" aria-label="Projects">
            {rows.map((row) => (
              <ProjectGridCard key={row.id} row={row} onOpen={props.onOpen} />
            ))}
          </ul>
        )}
        {paging && (
          <nav className="pager" aria-label="Pages">
            <span className="muted small" data-testid="pager-text">
              {paging.text}
            </span>
            <span className="actions">
              <button type="button" className="button" disabled={!paging.newer} onClick={() => setPage((p) => p - 1)}>
                Newer
              </button>
              <button type="button" className="button" disabled={!paging.older} onClick={() => setPage((p) => p + 1)}>
                Older
              </button>
            </span>
          </nav>
        )}
      </div>
    </PageBody>
  );
}
