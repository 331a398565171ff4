// placeholder: replaced on merge
export interface GeneratorPanelProps {
  onUse: (value: string) => void;
}

export function GeneratorPanel(_props: GeneratorPanelProps) {
  return <div className="generator" />;
}
