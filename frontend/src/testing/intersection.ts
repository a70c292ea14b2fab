// jsdom has no IntersectionObserver; this stand-in records what is watched so a test can say when
// an element scrolls into view.

type Callback = (entries: IntersectionObserverEntry[], observer: IntersectionObserver) => void;

const observers = new Set<IntersectionObserverStandIn>();

export class IntersectionObserverStandIn {
  readonly root = null;
  readonly rootMargin = "0px";
  readonly thresholds = [0];
  readonly watched = new Set<Element>();
  constructor(private readonly callback: Callback) {
    observers.add(this);
  }
  observe(element: Element) {
    this.watched.add(element);
  }
  unobserve(element: Element) {
    this.watched.delete(element);
  }
  disconnect() {
    this.watched.clear();
    observers.delete(this);
  }
  takeRecords(): IntersectionObserverEntry[] {
    return [];
  }
  /** Tells the observer that the element came into view (or left it). */
  report(element: Element, visible: boolean) {
    const rect = element.getBoundingClientRect();
    const entry = {
      target: element,
      isIntersecting: visible,
      intersectionRatio: visible ? 1 : 0,
      boundingClientRect: rect,
      intersectionRect: rect,
      rootBounds: null,
      time: performance.now(),
    } as IntersectionObserverEntry;
    this.callback([entry], this as unknown as IntersectionObserver);
  }
}

/** Scrolls the element into (or out of) view for every observer watching it; answers how many heard. */
export function showElement(element: Element, visible = true): number {
  let heard = 0;
  for (const observer of [...observers]) {
    if (observer.watched.has(element)) {
      observer.report(element, visible);
      heard += 1;
    }
  }
  return heard;
}

/** Whether any observer watches the element now. */
export const isWatched = (element: Element): boolean => [...observers].some((o) => o.watched.has(element));
