// The Dashboard: a greeting, the ways to start, the clips made so far and the newest projects.
import { Clapperboard, FolderOpen, LayoutTemplate, Scissors, Sparkles } from "lucide-react";
import { NewProjectMenu } from "../../components/frame/menus";
import { useShellPlatform } from "../../components/frame/platform";
import { EmptyState, PageBody, PageHeader, StatCard } from "../../components/page";
import { projectRow, type DownloadFractions } from "../../lib/job_state";
import type { LibraryDigest } from "../../lib/types";
import type { Target } from "../../lib/routes";
import { greeting } from "./project_list";
import { ProjectListRow } from "./project_rows";
import "./projects.css";

const QUICK: { title: string; description: string; to: Target; icon: typeof Scissors }[] = [
  {
    title: "Clip Generator",
    description: "Choose a recording or paste a link, and let the engine find the moments",
    to: { name: "new-project" },
    icon: Scissors,
  },
  {
    title: "Clip editor",
    description: "Edit one whole recording yourself, start to finish",
    to: { name: "new-project", editing: true },
    icon: Clapperboard,
  },
  {
    title: "Templates",
    description: "Start from a saved set of options and make it yours",
    to: { name: "templates" },
    icon: LayoutTemplate,
  },
];

export function HomeScreen(props: {
  digest: LibraryDigest | null;
  downloads: DownloadFractions;
  /** The account's name; this edition has none. */
  userName?: string | null;
}) {
  const platform = useShellPlatform();
  const go = (to: Target) => platform.resolve(to).go();
  const rows = (props.digest?.recent ?? []).map((row) => projectRow(row, props.downloads));
  const clips_made = props.digest?.clips_made ?? 0;

  return (
    <PageBody>
      <div data-testid="home-screen" className="home-screen" data-screen="projects">
        <PageHeader
          title={
            <>
              {greeting(props.userName, (props.digest?.total ?? 0) > 0)} <span aria-hidden>👋</span>
            </>
          }
          description="Ready to make something today?"
          actions={<NewProjectMenu />}
        />
        <section className="feature-band card">
          <div>
            <p className="eyebrow">Your creative workspace</p>
            <h2>
              Create clips <em>faster</em>
            </h2>
            <p className="muted">Find highlights, add captions, and turn your recordings into clips worth sharing.</p>
            <button type="button" className="button primary" onClick={() => go({ name: "new-project" })}>
              Start a project
            </button>
          </div>
          <div className="feature-art" aria-hidden>
            <Sparkles size={44} />
          </div>
        </section>
        <div className="figures">
          <StatCard label="Clips created" value={clips_made.toLocaleString()} icon={<Scissors size={16} aria-hidden />} />
        </div>
        <section>
          <h2 className="section-title">Quick actions</h2>
          <div className="quick-actions">
            {QUICK.map((q, index) => (
              // Named by its visible title, the line under it its description.
              <button
                key={q.title}
                type="button"
                className="card quick-action"
                aria-describedby={`quick-action-${index}`}
                onClick={() => go(q.to)}
              >
                <q.icon size={18} aria-hidden />
                <span className="row-name">{q.title}</span>
                <span className="muted small" id={`quick-action-${index}`} aria-hidden>
                  {q.description}
                </span>
              </button>
            ))}
          </div>
        </section>
        <section>
          <div className="section-head">
            <h2 className="section-title">Recent projects</h2>
            {(props.digest?.total ?? 0) > 0 && (
              <button type="button" className="button ghost" onClick={() => go({ name: "projects" })}>
                View all
              </button>
            )}
          </div>
          {rows.length > 0 ? (
            <ul className="project-list" aria-label="Recent projects">
              {rows.map((row) => (
                <ProjectListRow key={row.id} row={row} onOpen={(id) => go({ name: "project", id })} />
              ))}
            </ul>
          ) : (
            <EmptyState
              icon={<FolderOpen size={22} aria-hidden />}
              title="Nothing here yet"
              description="Choose a podcast, an interview or a talk, and the engine will find the moments worth clipping."
              action={
                <button type="button" className="button primary" onClick={() => go({ name: "new-project" })}>
                  Create your first project
                </button>
              }
            />
          )}
        </section>
      </div>
    </PageBody>
  );
}
