// Facts about the application itself.
import { invoke } from './core';

export function getName(): Promise<string> {
	return invoke<string>('plugin:app|name');
}

/** The application's version, such as "0.0.5". */
export function getVersion(): Promise<string> {
	return invoke<string>('plugin:app|version');
}
