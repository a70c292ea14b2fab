// The drag data type that carries a media item's id from the Media panel to the timeline.
export const MEDIA_TYPE = "text/tolvo-media";
