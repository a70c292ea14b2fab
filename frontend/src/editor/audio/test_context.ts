// A stand-in for the web view's audio context, for the sound graph's tests.
import { vi } from "vitest";

const node = () => ({ connect: vi.fn(), disconnect: vi.fn(), gain: { value: 1, setTargetAtTime: vi.fn() } });

/** Starts suspended at time 2; resume and suspend change its state. */
export function fakeAudioContext() {
  const ctx = {
    state: "suspended",
    currentTime: 2,
    sampleRate: 48_000,
    destination: {},
    createGain: vi.fn(node),
    createAnalyser: vi.fn(() => ({ ...node(), fftSize: 0, getFloatTimeDomainData: vi.fn() })),
    createMediaElementSource: vi.fn(node),
    resume: vi.fn(async () => void (ctx.state = "running")),
    suspend: vi.fn(async () => void (ctx.state = "suspended")),
  };
  return ctx;
}
