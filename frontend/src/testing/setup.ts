import { configure } from "@testing-library/react";
import { IntersectionObserverStandIn } from "./intersection";

// What the web view has and jsdom lacks.
if (typeof window !== "undefined" && !window.matchMedia) {
  window.matchMedia = (query: string) =>
    ({
      matches: false,
      media: query,
      onchange: null,
      addEventListener() {},
      removeEventListener() {},
      addListener() {},
      removeListener() {},
      dispatchEvent: () => false,
    }) as MediaQueryList;
}

// jsdom has no layout: nothing is ever resized, and pointer capture does nothing.
if (typeof window !== "undefined" && !("ResizeObserver" in window)) {
  (window as unknown as { ResizeObserver: unknown }).ResizeObserver = class {
    observe() {}
    unobserve() {}
    disconnect() {}
  };
}
if (typeof Element !== "undefined" && !Element.prototype.setPointerCapture) {
  Element.prototype.setPointerCapture = () => {};
  Element.prototype.releasePointerCapture = () => {};
  Element.prototype.hasPointerCapture = () => false;
}
if (typeof window !== "undefined" && !("PointerEvent" in window)) {
  // Pointer events then carry their coordinates, as mouse events do.
  class PointerEventStandIn extends MouseEvent {
    pointerId: number;
    pointerType: string;
    constructor(type: string, init: PointerEventInit = {}) {
      super(type, init);
      this.pointerId = init.pointerId ?? 1;
      this.pointerType = init.pointerType ?? "mouse";
    }
  }
  (window as unknown as { PointerEvent: unknown }).PointerEvent = PointerEventStandIn;
}

// No layout, so nothing scrolls into view unless a test says so (testing/intersection.ts).
if (typeof window !== "undefined" && !("IntersectionObserver" in window)) {
  (window as unknown as { IntersectionObserver: unknown }).IntersectionObserver = IntersectionObserverStandIn;
}

// jsdom plays no media and draws on no canvas: media elements stay paused and a canvas has no context.
if (typeof HTMLMediaElement !== "undefined") {
  HTMLMediaElement.prototype.load = function load() {};
  HTMLMediaElement.prototype.pause = function pause() {};
  HTMLMediaElement.prototype.play = function play() {
    return Promise.resolve();
  };
}
if (typeof HTMLCanvasElement !== "undefined") {
  HTMLCanvasElement.prototype.getContext = (() => null) as typeof HTMLCanvasElement.prototype.getContext;
}

// findBy… and waitFor give a small or busy machine the time it needs (the run's TOLVO_TEST_SLOWDOWN).
configure({ asyncUtilTimeout: 1000 * Math.max(1, Number(import.meta.env.TOLVO_TEST_SLOWDOWN) || 1) });
