// What this edition offers, read once by the root and handed to every screen.
import { createContext, useContext } from "react";
import type { Capabilities } from "../lib/types";

export const CapabilitiesContext = createContext<Capabilities | null>(null);

export function useCapabilities(): Capabilities {
  const capabilities = useContext(CapabilitiesContext);
  if (!capabilities) throw new Error("the capabilities are read before any screen is shown");
  return capabilities;
}
