// The host bindings in one import. The window commands get explicit names here; import from './window' for the
// short ones.
export * from './core';
export * from './app';
export * from './os';
export * from './path';
export * from './event';
export * from './credentials';
export * from './notification';
export * from './tray';
export {
	close as closeWindow,
	hide as hideWindow,
	show as showWindow,
	startDragging
} from './window';
export type { KestrovaBridge } from './types';
