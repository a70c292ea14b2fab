// Stands in for a screen that this build does not have yet.
import type { ReactNode } from "react";
import { Construction } from "lucide-react";
import { EmptyState, PageBody, PageHeader } from "../components/page";

export const NOT_AVAILABLE = "This screen is not available yet.";

export function Unavailable(props: { title: string; description?: ReactNode; action?: ReactNode }) {
  const { title, description, action } = props;
  return (
    <PageBody narrow>
      <PageHeader title={title} description={description} />
      <div data-testid="screen-unavailable">
        <EmptyState icon={<Construction size={28} aria-hidden />} title={NOT_AVAILABLE} action={action} />
      </div>
    </PageBody>
  );
}
