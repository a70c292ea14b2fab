// What the Brand panel and the Template menu ask of the host; absent members leave them empty.
import type { AdoptedKit, TemplateChoice } from "./kit_steps";

export interface KitChoice {
  id: number;
  name: string;
  isDefault: boolean;
}

export interface BrandPlatform {
  brandKits?: {
    /** The kits to offer (list_brand_kit_choices). */
    choices(): Promise<KitChoice[]>;
    /** Reads the kit (show_brand_kit) and prepares its logo and music as local files (prepare_brand_kit). */
    adopt(kitId: number): Promise<AdoptedKit>;
  };
  /** Every template, all pages read (list_templates). */
  templateChoices?(): Promise<TemplateChoice[]>;
}
